#version 140
// The material's colour lit by the lightmap page (twice its texels, so that
// mid-grey texels leave the colour as it is) into the scene and diffuse
// targets, the face normal packed to 0..1 into the normal target, no
// specular.
uniform vec4 color;
uniform sampler2D tex;
in vec2 lightmapUv;
in vec3 faceNormal;
out vec4 fragColor;
out vec4 fragData1;
out vec4 fragData2;
out vec4 fragData3;
void main()
{
    vec4 lit = vec4(color.rgb * 2.0 * texture(tex, lightmapUv).rgb, color.a);
    fragColor = lit;
    fragData1 = lit;
    fragData2 = vec4(normalize(faceNormal) * 0.5 + 0.5, 1.0);
    fragData3 = vec4(0.0);
}
