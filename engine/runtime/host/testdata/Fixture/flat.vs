#version 140
// The fixture's flat materials: the position through the view and projection,
// the face normal passed on.
uniform mat4 viewProjection;
in vec3 position;
in vec3 normal;
out vec3 faceNormal;
void main()
{
    faceNormal = normal;
    gl_Position = vec4(position, 1.0) * viewProjection;
}
