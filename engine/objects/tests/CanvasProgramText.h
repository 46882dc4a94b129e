#pragma once

// The canvas program's interface: "proj" and the 20-byte vertex's three
// attributes; the shade alone, as no texture is bound.
constexpr const char* kCanvasVertexShader =
    "uniform mat4 proj;\n"
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "varying vec4 shade;\n"
    "void main() { shade = color; gl_Position = proj * vec4(pos, 1.0); }\n";
constexpr const char* kCanvasFragmentShader =
    "varying vec4 shade;\n"
    "void main() { gl_FragColor = shade; }\n";
