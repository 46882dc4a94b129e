#version 140
// A model's ground shadow over the lit scene, which is multiplied by the
// result: each pixel's view-space position (from the scene depth "tex5")
// goes through "shadow_projection_matrix" into the model's cell of the
// blurred shadow atlas ("tex", the cell at "uv_offset"); surfaces that face
// away from the ground (normals in "tex3") take less of it.
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D tex;          // the shadow atlas
uniform sampler2D tex3;         // deferred normals, 0..1 encoded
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
    vec2 pixel = vec2(gl_FragCoord.x, 1.0 / ofs.y - gl_FragCoord.y);
    float viewZ = ofs.w / (texture(tex5, uv).r + ofs.z);
    vec3 viewPosition = (corner + vec3(pixel.x * cornerDelta.x, pixel.y * cornerDelta.y, 0.0)) * viewZ;
    vec4 shadowPosition = shadow_projection_matrix * vec4(viewPosition, 1.0);
    vec3 cell = shadowPosition.xyz / shadowPosition.w;
    float inside = step(0.0, cell.x) * step(cell.x, 1.0) * step(0.0, cell.y) * step(cell.y, 1.0) *
                   step(0.0, cell.z) * step(cell.z, 1.0);
    float shadow = texture(tex, uv_offset.xy + cell.xy * uv_offset.zw).r * inside;
    vec3 normal = texture(tex3, uv).xyz * 2.0 - 1.0;
    float facing = clamp(normal.y, 0.0, 1.0);
    fragColor = vec4(vec3(1.0 - shadow * kStrength * facing), 1.0);
}
