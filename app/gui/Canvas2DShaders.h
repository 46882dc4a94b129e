#pragma once
// The canvas's GLSL texts, in the ES 2.0 dialect; the OpenGL loader patches
// them for "#version 140" contexts.
//
// Text program: pos and uv in glyph pixels, drawn through proj x mv. The
// plain fragment takes the page's alpha times textColor. The distance-field
// fragment averages five samples msOfs apart: each is textColor where the
// field is at least 0.5, else outlineColor, whose alpha counts only where
// the field is above sdfOfs.
// Batch program: command-buffer vertices (pos, color, uv) through proj; the
// colour's alpha times the page's alpha.

inline constexpr const char* kCanvasTextVertexShader =
    "attribute vec2 pos;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 mv;\n"
    "uniform mat4 proj;\n"
    "varying vec2 uvOut;\n"
    "void main() { uvOut = uv; gl_Position = proj * (mv * vec4(pos, 0.0, 1.0)); }\n";

inline constexpr const char* kCanvasTextFragmentShader =
    "#ifdef GL_ES\nprecision highp float;\n#endif\n"
    "uniform sampler2D tex;\n"
    "uniform vec4 textColor;\n"
    "varying vec2 uvOut;\n"
    "void main() { gl_FragColor = vec4(textColor.rgb, textColor.a * texture2D(tex, uvOut).a); }\n";

inline constexpr const char* kCanvasDistanceFieldFragmentShader =
    "#ifdef GL_ES\nprecision highp float;\n#endif\n"
    "uniform sampler2D tex;\n"
    "uniform vec2 msOfs;\n"
    "uniform float sdfOfs;\n"
    "uniform vec4 textColor;\n"
    "uniform vec4 outlineColor;\n"
    "varying vec2 uvOut;\n"
    "vec4 fieldSample(vec2 c)\n"
    "{\n"
    "    float d = texture2D(tex, c).a;\n"
    "    vec4 outline = vec4(outlineColor.rgb, outlineColor.a * (d > sdfOfs ? 1.0 : 0.0));\n"
    "    return d < 0.5 ? outline : textColor;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 sum = fieldSample(uvOut) + fieldSample(uvOut - msOfs)\n"
    "             + fieldSample(uvOut + vec2(msOfs.x, -msOfs.y)) + fieldSample(uvOut + vec2(-msOfs.x, msOfs.y))\n"
    "             + fieldSample(uvOut + msOfs);\n"
    "    gl_FragColor = sum / 5.0;\n"
    "}\n";

inline constexpr const char* kCanvasBatchVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "uniform mat4 proj;\n"
    "varying vec2 uvOut;\n"
    "varying vec4 colOut;\n"
    "void main() { uvOut = uv; colOut = color; gl_Position = proj * vec4(pos, 1.0); }\n";

inline constexpr const char* kCanvasBatchFragmentShader =
    "#ifdef GL_ES\nprecision highp float;\n#endif\n"
    "uniform sampler2D tex;\n"
    "varying vec2 uvOut;\n"
    "varying vec4 colOut;\n"
    "void main() { gl_FragColor = vec4(colOut.rgb, colOut.a * texture2D(tex, uvOut).a); }\n";
