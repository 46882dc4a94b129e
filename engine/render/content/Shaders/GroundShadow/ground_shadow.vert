#version 140
// The box around one model's ground shadow, in world space through "proj".
uniform mat4 proj;
in vec3 pos;
void main()
{
    gl_Position = proj * vec4(pos, 1.0);
}
