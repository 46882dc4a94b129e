#version 140
// The tests' plant, up to 22 instances a draw: each instance's "model" and
// "model_vector" (row-vector matrices arrive transposed, so M * v is the
// product); the light record is left unread.
uniform mat4 proj;
uniform mat4 model[22];
uniform mat3 model_vector[22];
in vec3 pos;
in vec4 norm;
out vec3 worldNormal;
void main()
{
    worldNormal = model_vector[gl_InstanceID] * norm.xyz;
    gl_Position = proj * (model[gl_InstanceID] * vec4(pos, 1.0));
}
