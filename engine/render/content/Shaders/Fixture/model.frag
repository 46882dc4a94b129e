#version 140
// The material's colour times the instance's light into the scene and
// diffuse targets, the world normal packed to 0..1 into the normal target,
// no specular.
uniform vec4 color;
in vec3 worldNormal;
in vec3 light;
out vec4 fragColor;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;
void main()
{
    vec4 lit = vec4(color.rgb * light, color.a);
    fragColor = lit;
    fragData1 = lit;
    fragData2 = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0);
    fragData3 = vec4(0.0);
}
