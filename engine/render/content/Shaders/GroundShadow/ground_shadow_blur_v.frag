#version 140
// The vertical half of the ground-shadow atlas blur: five binomial taps, one
// atlas texel apart.
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D tex;
in vec2 texCoord;
out vec4 fragColor;
const vec2 kStep = vec2(0.0, 1.0 / 512.0);
void main()
{
    vec4 sum = texture(tex, texCoord) * 6.0;
    sum += (texture(tex, texCoord - kStep) + texture(tex, texCoord + kStep)) * 4.0;
    sum += texture(tex, texCoord - 2.0 * kStep) + texture(tex, texCoord + 2.0 * kStep);
    fragColor = sum / 16.0;
}
