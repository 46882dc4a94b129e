#version 140
// The plant type's first colour, unlit, into the scene and diffuse targets,
// the world normal packed to 0..1 into the normal target, no specular.
uniform vec4 color0;
in vec3 worldNormal;
out vec4 fragColor;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;
void main()
{
    fragColor = color0;
    fragData1 = color0;
    fragData2 = vec4(normalize(worldNormal) * 0.5 + 0.5, 1.0);
    fragData3 = vec4(0.0);
}
