#version 140
// A point or spot light added to the scene. Each pixel's view-space position
// is rebuilt from the scene depth ("tex"): its depth ofs.w / (s + ofs.z)
// times the view ray corner + gl_FragCoord * cornerDelta (z = 1, y up). The
// light is the diffuse target times the colour, the attenuation (1 up to the
// inner radius, then falling with the square to 0 at the radius), N . L with
// the world normal of the normal target turned into view space, the cone
// factor of a spot light and its shadow test. The deferred targets are the
// screen's size: each is read at the pixel's own texel, exactly, without
// filtering or derivatives.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;          // scene depth
uniform sampler2D tex2;         // deferred diffuse
uniform sampler2D tex3;         // deferred normals, world space packed to 0..1
uniform sampler2D tex6;         // the light's shadow map (white: nothing in shadow)
uniform vec4 ofs;
uniform vec3 corner;
uniform vec3 cornerDelta;
uniform mat3 world_to_view;
uniform vec4 light_radius;      // radius, inner radius, cos outer cone, cos inner cone (-1, -1: a point light)
uniform vec4 light_color;
uniform vec3 light_pos_view;
uniform vec3 spot_dir_view;
uniform mat4 spotlight_projection_matrix;
out vec4 fragColor;

const float kShadowNear = 0.1;
const float kLookupNear = 0.1025;

// The view distance of a perspective depth in 0..1 of near n and far f.
float LinearDepth(float depth, float n, float f)
{
    return 2.0 * n * f / (f + n - (2.0 * depth - 1.0) * (f - n));
}

float Attenuation(float d)
{
    float fall = max(light_radius.x - light_radius.y, 0.0001);
    float t = clamp((light_radius.x - d) / fall, 0.0, 1.0);
    return d <= light_radius.y ? 1.0 : t * t;
}

float ConeFactor(vec3 toLight)
{
    if (light_radius.z <= -1.0)
        return 1.0;
    float cosAngle = dot(-toLight, normalize(spot_dir_view));
    float span = light_radius.w - light_radius.z;
    if (span <= 0.0)
        return step(light_radius.z, cosAngle);
    return clamp((cosAngle - light_radius.z) / span, 0.0, 1.0);
}

// 1 lit, 0 in shadow; points outside the shadow map's view are lit.
float ShadowFactor(vec3 viewPosition)
{
    if (light_radius.z <= -1.0)
        return 1.0;
    vec4 lookup = spotlight_projection_matrix * vec4(viewPosition, 1.0);
    if (lookup.w <= 0.0)
        return 1.0;
    vec3 at = lookup.xyz / lookup.w;
    if (at.x < 0.0 || at.x > 1.0 || at.y < 0.0 || at.y > 1.0)
        return 1.0;
    // An explicit level: derivatives are undefined in this non-uniform branch.
    float stored = LinearDepth(textureLod(tex6, at.xy, 0.0).r, kShadowNear, light_radius.x);
    float seen = LinearDepth(at.z, kLookupNear, 2.0 * light_radius.x);
    return seen <= stored * 1.02 + 1.0 ? 1.0 : 0.0;
}

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float viewZ = ofs.w / (texelFetch(tex, texel, 0).r + ofs.z);
    vec3 viewPosition = (corner + vec3(gl_FragCoord.xy * cornerDelta.xy, 0.0)) * viewZ;
    vec3 toLight = light_pos_view - viewPosition;
    float d = length(toLight);
    vec3 l = toLight / max(d, 0.0001);
    vec3 n = normalize(world_to_view * (texelFetch(tex3, texel, 0).xyz * 2.0 - 1.0));
    float lit = Attenuation(d) * max(dot(n, l), 0.0) * ConeFactor(l) * ShadowFactor(viewPosition);
    fragColor = vec4(texelFetch(tex2, texel, 0).rgb * light_color.rgb * lit, 0.0);
}
