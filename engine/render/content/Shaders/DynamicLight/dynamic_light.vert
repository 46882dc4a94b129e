#version 140
// A light volume through "proj" (row-vector matrices arrive transposed, so
// proj * v is the product).
uniform mat4 proj;
in vec3 pos;
void main()
{
    gl_Position = proj * vec4(pos, 1.0);
}
