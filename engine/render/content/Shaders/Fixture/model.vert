#version 140
// The fixture model, drawn alone or as up to 22 instances: each instance's
// "model" and "model_vector" (row-vector matrices arrive transposed, so
// M * v is the product) and its light record; a single draw sets entry 0.
uniform mat4 proj;
uniform mat4 model[22];
uniform mat3 model_vector[22];
uniform vec3 lightColor[22];
uniform vec3 ambColor[22];
in vec3 pos;
in vec4 norm;
out vec3 worldNormal;
out vec3 light;
void main()
{
    worldNormal = model_vector[gl_InstanceID] * norm.xyz;
    light = lightColor[gl_InstanceID] + ambColor[gl_InstanceID];
    gl_Position = proj * (model[gl_InstanceID] * vec4(pos, 1.0));
}
