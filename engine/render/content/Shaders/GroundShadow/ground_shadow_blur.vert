#version 140
// A textured quad of the ground-shadow atlas blur, in atlas pixels.
uniform mat4 proj;
in vec3 pos;
in vec2 uv;
out vec2 texCoord;
void main()
{
    texCoord = uv;
    gl_Position = proj * vec4(pos, 1.0);
}
