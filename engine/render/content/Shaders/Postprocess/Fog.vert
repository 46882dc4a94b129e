#version 140
// The fog pass's screen quad, in viewport pixels through "proj".
uniform mat4 proj;
in vec3 pos;
void main()
{
    gl_Position = proj * vec4(pos, 1.0);
}
