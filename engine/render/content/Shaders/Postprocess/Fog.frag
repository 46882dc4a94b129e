#version 140
// Fog over the lit scene: each pixel's view-space position is rebuilt from
// the scene depth ("tex") with the depth-reconstruction uniforms, and the fog
// colour is blended in by the distance's place between the fog's near and
// far distances, raised to the fog power.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;
uniform vec4 ofs;               // 1 / w, 1 / h, the projection's depth terms
uniform vec2 fogRange;          // near, far
uniform vec3 fogColor;
uniform float fogPower;
uniform vec3 corner;            // view ray of the top-left pixel, z = 1
uniform vec3 cornerDelta;       // its change per pixel
out vec4 fragColor;

vec3 ViewPosition(vec2 pixel, float depth)
{
    float viewZ = ofs.w / (depth + ofs.z);
    vec3 ray = corner + vec3(pixel.x * cornerDelta.x, pixel.y * cornerDelta.y, 0.0);
    return ray * viewZ;
}

void main()
{
    vec2 uv = gl_FragCoord.xy * ofs.xy;
    vec2 pixel = vec2(gl_FragCoord.x, 1.0 / ofs.y - gl_FragCoord.y);
    float distanceToEye = length(ViewPosition(pixel, texture(tex, uv).r));
    float range = max(fogRange.y - fogRange.x, 0.0001);
    float amount = pow(clamp((distanceToEye - fogRange.x) / range, 0.0, 1.0), max(fogPower, 0.0001));
    fragColor = vec4(fogColor, amount);
}
