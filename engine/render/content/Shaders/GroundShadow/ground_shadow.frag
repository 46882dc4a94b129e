#version 140
// A model's ground shadow over the lit scene, which is multiplied by the
// result. Each pixel's view-space position comes from the scene depth
// ("tex5") along its view ray (corner + gl_FragCoord.xy * cornerDelta, z 1,
// x right, y up) and goes through "shadow_projection_matrix" into the
// model's cell of the blurred atlas ("tex", white where nothing casts, the
// cell at "uv_offset"): colour 1 - 0.6 x (1 - atlas), weighted by how much
// the surface (world normals in "tex3", packed to 0..1) faces up.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;          // the shadow atlas
uniform sampler2D tex3;         // deferred world normals, 0..1 encoded
uniform sampler2D tex5;         // scene depth
uniform vec4 ofs;
uniform vec3 corner;
uniform vec3 cornerDelta;
uniform vec4 uv_offset;         // the cell's corner and size in atlas uv
uniform mat4 shadow_projection_matrix;
out vec4 fragColor;

const float kStrength = 0.6;

void main()
{
    vec2 uv = gl_FragCoord.xy * ofs.xy;
    float viewZ = ofs.w / (texture(tex5, uv).r + ofs.z);
    vec3 viewPosition = (corner + vec3(gl_FragCoord.xy * cornerDelta.xy, 0.0)) * viewZ;
    vec4 shadowPosition = shadow_projection_matrix * vec4(viewPosition, 1.0);
    vec3 cell = shadowPosition.xyz / shadowPosition.w;
    bool inside = all(greaterThanEqual(cell, vec3(0.0))) && all(lessThanEqual(cell, vec3(1.0)));
    float atlas = inside ? texture(tex, uv_offset.xy + cell.xy * uv_offset.zw).r : 1.0;
    vec3 normal = texture(tex3, uv).xyz * 2.0 - 1.0;
    float facing = max(0.0, normal.z);
    fragColor = vec4(vec3(1.0 - kStrength * (1.0 - atlas) * facing), 1.0);
}
