#version 140
// The lightmapped fixture floor: the map vertex's position through "proj"
// (row-vector matrices arrive transposed, so proj * v is the product), its
// lightmap coordinates and face normal passed on.
uniform mat4 proj;
in vec3 pos;
in vec2 uv2;
in vec3 norm;
out vec2 lightmapUv;
out vec3 faceNormal;
void main()
{
    lightmapUv = uv2;
    faceNormal = norm;
    gl_Position = proj * vec4(pos, 1.0);
}
