#version 140
// Fog over the lit scene: each pixel's view-space position is rebuilt from
// the scene depth ("tex") with the depth-reconstruction uniforms, and the fog
// colour is blended in with the weight
//   w = clamp((distance - near) / (far - near), 0, 1) ^ power,
// the distance measured from the eye; the pass blends by source alpha, so w
// is the output's alpha.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;
uniform vec4 ofs;               // 1 / w, 1 / h, the projection's depth terms
uniform vec2 fogRange;          // near, far
uniform vec3 fogColor;
uniform float fogPower;
uniform vec3 corner;            // view ray at pixel (0, 0), z = 1
uniform vec3 cornerDelta;       // its change per pixel
out vec4 fragColor;

void main()
{
    // Rows from the bottom, as the ray uniforms count them.
    vec2 pixel = gl_FragCoord.xy;
    float viewZ = ofs.w / (texture(tex, pixel * ofs.xy).r + ofs.z);
    vec3 ray = corner + vec3(pixel * cornerDelta.xy, 0.0);
    float distanceToEye = length(ray) * viewZ;
    float range = max(fogRange.y - fogRange.x, 0.0001);
    float weight = pow(clamp((distanceToEye - fogRange.x) / range, 0.0, 1.0), max(fogPower, 0.0001));
    fragColor = vec4(fogColor, weight);
}
