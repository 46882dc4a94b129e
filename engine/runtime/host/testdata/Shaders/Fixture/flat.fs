#version 140
// The material's constant colour into the scene and diffuse targets, the
// face normal packed to 0..1 into the normal target, no specular.
uniform vec4 color;
in vec3 faceNormal;
out vec4 fragColor;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;
void main()
{
    fragColor = color;
    fragData1 = color;
    fragData2 = vec4(normalize(faceNormal) * 0.5 + 0.5, 1.0);
    fragData3 = vec4(0.0);
}
