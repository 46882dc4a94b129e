#version 140
// A plain point light of an instanced draw added to the scene: the pixel's
// view-space position rebuilt from the scene depth ("tex") as in
// dynamic_light.frag, lit by the diffuse target times the colour, the
// attenuation (1 up to the inner radius, then falling with the square to 0
// at the radius) and N . L with the world normal turned into view space.
// The targets are read at the pixel's own texel, as in dynamic_light.frag.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;          // scene depth
uniform sampler2D tex2;         // deferred diffuse
uniform sampler2D tex3;         // deferred normals, world space packed to 0..1
uniform vec4 ofs;
uniform vec3 corner;
uniform vec3 cornerDelta;
uniform mat3 world_to_view;
flat in vec4 lightRadius;       // radius, inner radius
flat in vec4 lightColor;
flat in vec3 lightPosView;
out vec4 fragColor;

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float viewZ = ofs.w / (texelFetch(tex, texel, 0).r + ofs.z);
    vec3 viewPosition = (corner + vec3(gl_FragCoord.xy * cornerDelta.xy, 0.0)) * viewZ;
    vec3 toLight = lightPosView - viewPosition;
    float d = length(toLight);
    float fall = max(lightRadius.x - lightRadius.y, 0.0001);
    float t = clamp((lightRadius.x - d) / fall, 0.0, 1.0);
    float attenuation = d <= lightRadius.y ? 1.0 : t * t;
    vec3 n = normalize(world_to_view * (texelFetch(tex3, texel, 0).xyz * 2.0 - 1.0));
    float lit = attenuation * max(dot(n, toLight / max(d, 0.0001)), 0.0);
    fragColor = vec4(texelFetch(tex2, texel, 0).rgb * lightColor.rgb * lit, 0.0);
}
