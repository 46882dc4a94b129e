#version 140
// One of up to 22 point-light spheres: the instance's "proj" places it, and
// its light values go to the fragment shader unchanged.
uniform mat4 proj[22];
uniform vec4 light_radius[22];
uniform vec4 light_color[22];
uniform vec3 light_pos_view[22];
in vec3 pos;
flat out vec4 lightRadius;
flat out vec4 lightColor;
flat out vec3 lightPosView;
void main()
{
    lightRadius = light_radius[gl_InstanceID];
    lightColor = light_color[gl_InstanceID];
    lightPosView = light_pos_view[gl_InstanceID];
    gl_Position = proj[gl_InstanceID] * vec4(pos, 1.0);
}
