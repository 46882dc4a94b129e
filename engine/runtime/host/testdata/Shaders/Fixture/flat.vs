#version 140
// The fixture's flat materials: the map vertex's position through "proj"
// (row-vector matrices arrive transposed, so proj * v is the product), the
// face normal passed on.
uniform mat4 proj;
in vec3 pos;
in vec3 norm;
out vec3 faceNormal;
void main()
{
    faceNormal = norm;
    gl_Position = proj * vec4(pos, 1.0);
}
