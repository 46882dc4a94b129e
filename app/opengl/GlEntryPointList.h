#pragma once
// The OpenGL entry points of the engine, once, in loading order. Expanded by
// GlEntryPoints.h into the table and by the loader into its name list.
//
//   REQUIRED(ret, name, params)   loading fails without it
//   OPTIONAL(ret, name, params, major, minor, extension)
//                                 present only when the context's version is at
//                                 least major.minor or it has the extension
//                                 (null: none); null otherwise, and callers
//                                 test it first
//   DRIVER(ret, name, params)     required, but kept apart from the table: the
//                                 double-precision calls behind two adaptors
//   ADAPTOR(ret, name, params)    a table entry the loader fills with the
//                                 engine's own function (not looked up)
#define ENGINE_GL_ENTRY_POINTS(REQUIRED, OPTIONAL, DRIVER, ADAPTOR)                                                    \
    REQUIRED(void, glActiveTexture, (GLenum texture))                                                                  \
    REQUIRED(void, glAttachShader, (GLuint program, GLuint shader))                                                    \
    REQUIRED(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name))                           \
    REQUIRED(void, glBindBuffer, (GLenum target, GLuint buffer))                                                       \
    REQUIRED(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                             \
    REQUIRED(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer))                                           \
    REQUIRED(void, glBindTexture, (GLenum target, GLuint texture))                                                     \
    REQUIRED(void, glBlendColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                         \
    REQUIRED(void, glBlendEquation, (GLenum mode))                                                                     \
    REQUIRED(void, glBlendEquationSeparate, (GLenum modeRgb, GLenum modeAlpha))                                        \
    REQUIRED(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                                      \
    REQUIRED(void, glBlendFuncSeparate, (GLenum srcRgb, GLenum dstRgb, GLenum srcAlpha, GLenum dstAlpha))              \
    REQUIRED(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                     \
    REQUIRED(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))               \
    REQUIRED(GLenum, glCheckFramebufferStatus, (GLenum target))                                                        \
    REQUIRED(void, glClear, (GLbitfield mask))                                                                         \
    REQUIRED(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                         \
    DRIVER(void, glClearDepth, (GLdouble depth))                                                                       \
    ADAPTOR(void, glClearDepthf, (GLfloat depth))                                                                      \
    REQUIRED(void, glClearStencil, (GLint s))                                                                          \
    REQUIRED(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a))                                  \
    REQUIRED(void, glCompileShader, (GLuint shader))                                                                   \
    REQUIRED(void, glCompressedTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLsizei width,          \
                                            GLsizei height, GLint border, GLsizei imageSize, const void* data))        \
    REQUIRED(void, glCompressedTexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei width,            \
                                               GLsizei height, GLenum format, GLsizei imageSize, const void* data))    \
    REQUIRED(void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,             \
                                      GLsizei width, GLsizei height, GLint border))                                    \
    REQUIRED(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,   \
                                         GLsizei width, GLsizei height))                                               \
    REQUIRED(GLuint, glCreateProgram, ())                                                                              \
    REQUIRED(GLuint, glCreateShader, (GLenum type))                                                                    \
    REQUIRED(void, glCullFace, (GLenum mode))                                                                          \
    REQUIRED(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                                \
    REQUIRED(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                                      \
    REQUIRED(void, glDeleteProgram, (GLuint program))                                                                  \
    REQUIRED(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers))                                    \
    REQUIRED(void, glDeleteShader, (GLuint shader))                                                                    \
    REQUIRED(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                              \
    REQUIRED(void, glDepthFunc, (GLenum func))                                                                         \
    REQUIRED(void, glDepthMask, (GLboolean flag))                                                                      \
    DRIVER(void, glDepthRange, (GLdouble nearValue, GLdouble farValue))                                                \
    ADAPTOR(void, glDepthRangef, (GLfloat nearValue, GLfloat farValue))                                                \
    REQUIRED(void, glDetachShader, (GLuint program, GLuint shader))                                                    \
    REQUIRED(void, glDisable, (GLenum cap))                                                                            \
    REQUIRED(void, glDisableVertexAttribArray, (GLuint index))                                                         \
    REQUIRED(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count))                                            \
    REQUIRED(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices))                     \
    OPTIONAL(void, glMultiDrawElements, (GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,   \
                                         GLsizei drawcount), 1, 4, nullptr)                                            \
    OPTIONAL(void, glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* indices,             \
                                             GLsizei instancecount), 3, 1, "GL_ARB_draw_instanced")                    \
    OPTIONAL(void, glGenVertexArrays, (GLsizei n, GLuint* arrays), 3, 0, "GL_ARB_vertex_array_object")                 \
    OPTIONAL(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays), 3, 0, "GL_ARB_vertex_array_object")        \
    OPTIONAL(void, glBindVertexArray, (GLuint array), 3, 0, "GL_ARB_vertex_array_object")                              \
    OPTIONAL(void, glBindFragDataLocation, (GLuint program, GLuint color, const GLchar* name), 3, 0, nullptr)          \
    OPTIONAL(void*, glMapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access), 3, 0,    \
             "GL_ARB_map_buffer_range")                                                                                \
    OPTIONAL(GLboolean, glUnmapBuffer, (GLenum target), 1, 5, nullptr)                                                 \
    OPTIONAL(GLsync, glFenceSync, (GLenum condition, GLbitfield flags), 3, 2, "GL_ARB_sync")                           \
    OPTIONAL(GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout), 3, 2, "GL_ARB_sync")         \
    OPTIONAL(void, glDeleteSync, (GLsync sync), 3, 2, "GL_ARB_sync")                                                   \
    REQUIRED(void, glEnable, (GLenum cap))                                                                             \
    REQUIRED(void, glEnableVertexAttribArray, (GLuint index))                                                          \
    REQUIRED(void, glFinish, ())                                                                                       \
    REQUIRED(void, glFlush, ())                                                                                        \
    REQUIRED(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget,            \
                                               GLuint renderbuffer))                                                   \
    REQUIRED(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture,        \
                                            GLint level))                                                              \
    REQUIRED(void, glFrontFace, (GLenum mode))                                                                         \
    REQUIRED(void, glGenBuffers, (GLsizei n, GLuint* buffers))                                                         \
    REQUIRED(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers))                                               \
    REQUIRED(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers))                                             \
    REQUIRED(void, glGenTextures, (GLsizei n, GLuint* textures))                                                       \
    REQUIRED(void, glGenerateMipmap, (GLenum target))                                                                  \
    REQUIRED(void, glGetBooleanv, (GLenum pname, GLboolean* data))                                                     \
    REQUIRED(void, glGetFloatv, (GLenum pname, GLfloat* data))                                                         \
    REQUIRED(void, glGetIntegerv, (GLenum pname, GLint* data))                                                         \
    REQUIRED(void, glGetActiveAttrib, (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,    \
                                       GLenum* type, GLchar* name))                                                    \
    REQUIRED(void, glGetActiveUniform, (GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,   \
                                        GLenum* type, GLchar* name))                                                   \
    REQUIRED(void, glGetAttachedShaders, (GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders))          \
    REQUIRED(GLint, glGetAttribLocation, (GLuint program, const GLchar* name))                                         \
    REQUIRED(void, glGetBufferParameteriv, (GLenum target, GLenum pname, GLint* params))                               \
    REQUIRED(void, glGetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment, GLenum pname,             \
                                                           GLint* params))                                             \
    REQUIRED(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog))           \
    REQUIRED(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params))                                      \
    REQUIRED(void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint* params))                         \
    REQUIRED(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog))             \
    ADAPTOR(void, glGetShaderPrecisionFormat, (GLenum shadertype, GLenum precisiontype, GLint* range,                  \
                                               GLint* precision))                                                      \
    REQUIRED(void, glGetShaderSource, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source))               \
    REQUIRED(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params))                                        \
    REQUIRED(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat* params))                                \
    REQUIRED(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params))                                  \
    REQUIRED(void, glGetUniformfv, (GLuint program, GLint location, GLfloat* params))                                  \
    REQUIRED(void, glGetUniformiv, (GLuint program, GLint location, GLint* params))                                    \
    REQUIRED(GLint, glGetUniformLocation, (GLuint program, const GLchar* name))                                        \
    REQUIRED(void, glGetVertexAttribfv, (GLuint index, GLenum pname, GLfloat* params))                                 \
    REQUIRED(void, glGetVertexAttribiv, (GLuint index, GLenum pname, GLint* params))                                   \
    REQUIRED(void, glGetVertexAttribPointerv, (GLuint index, GLenum pname, void** pointer))                            \
    REQUIRED(void, glHint, (GLenum target, GLenum mode))                                                               \
    REQUIRED(GLboolean, glIsBuffer, (GLuint buffer))                                                                   \
    REQUIRED(GLboolean, glIsEnabled, (GLenum cap))                                                                     \
    REQUIRED(GLboolean, glIsFramebuffer, (GLuint framebuffer))                                                         \
    REQUIRED(GLboolean, glIsProgram, (GLuint program))                                                                 \
    REQUIRED(GLboolean, glIsRenderbuffer, (GLuint renderbuffer))                                                       \
    REQUIRED(GLboolean, glIsShader, (GLuint shader))                                                                   \
    REQUIRED(GLboolean, glIsTexture, (GLuint texture))                                                                 \
    REQUIRED(void, glLineWidth, (GLfloat width))                                                                       \
    REQUIRED(void, glLinkProgram, (GLuint program))                                                                    \
    REQUIRED(void, glPixelStorei, (GLenum pname, GLint param))                                                         \
    REQUIRED(void, glPolygonOffset, (GLfloat factor, GLfloat units))                                                   \
    REQUIRED(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,         \
                                  void* pixels))                                                                       \
    REQUIRED(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height))       \
    REQUIRED(void, glSampleCoverage, (GLfloat value, GLboolean invert))                                                \
    REQUIRED(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                       \
    REQUIRED(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length))   \
    REQUIRED(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask))                                               \
    REQUIRED(void, glStencilFuncSeparate, (GLenum face, GLenum func, GLint ref, GLuint mask))                          \
    REQUIRED(void, glStencilMask, (GLuint mask))                                                                       \
    REQUIRED(void, glStencilMaskSeparate, (GLenum face, GLuint mask))                                                  \
    REQUIRED(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass))                                             \
    REQUIRED(void, glStencilOpSeparate, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass))                     \
    REQUIRED(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,     \
                                  GLint border, GLenum format, GLenum type, const void* pixels))                       \
    REQUIRED(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param))                                      \
    REQUIRED(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                                        \
    REQUIRED(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,          \
                                     GLsizei height, GLenum format, GLenum type, const void* pixels))                  \
    REQUIRED(void, glUniform1f, (GLint location, GLfloat v0))                                                          \
    REQUIRED(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                              \
    REQUIRED(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                                  \
    REQUIRED(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))                      \
    REQUIRED(void, glUniform1i, (GLint location, GLint v0))                                                            \
    REQUIRED(void, glUniform2i, (GLint location, GLint v0, GLint v1))                                                  \
    REQUIRED(void, glUniform3i, (GLint location, GLint v0, GLint v1, GLint v2))                                        \
    REQUIRED(void, glUniform4i, (GLint location, GLint v0, GLint v1, GLint v2, GLint v3))                              \
    REQUIRED(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value))                                \
    REQUIRED(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value))                                \
    REQUIRED(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value))                                \
    REQUIRED(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value))                                \
    REQUIRED(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value))                                  \
    REQUIRED(void, glUniform2iv, (GLint location, GLsizei count, const GLint* value))                                  \
    REQUIRED(void, glUniform3iv, (GLint location, GLsizei count, const GLint* value))                                  \
    REQUIRED(void, glUniform4iv, (GLint location, GLsizei count, const GLint* value))                                  \
    REQUIRED(void, glUniformMatrix2fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))     \
    REQUIRED(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))     \
    REQUIRED(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value))     \
    REQUIRED(void, glUseProgram, (GLuint program))                                                                     \
    REQUIRED(void, glValidateProgram, (GLuint program))                                                                \
    REQUIRED(void, glVertexAttrib1f, (GLuint index, GLfloat x))                                                        \
    REQUIRED(void, glVertexAttrib1fv, (GLuint index, const GLfloat* v))                                                \
    REQUIRED(void, glVertexAttrib2f, (GLuint index, GLfloat x, GLfloat y))                                             \
    REQUIRED(void, glVertexAttrib2fv, (GLuint index, const GLfloat* v))                                                \
    REQUIRED(void, glVertexAttrib3f, (GLuint index, GLfloat x, GLfloat y, GLfloat z))                                  \
    REQUIRED(void, glVertexAttrib3fv, (GLuint index, const GLfloat* v))                                                \
    REQUIRED(void, glVertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                       \
    REQUIRED(void, glVertexAttrib4fv, (GLuint index, const GLfloat* v))                                                \
    REQUIRED(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized,                \
                                           GLsizei stride, const void* pointer))                                       \
    REQUIRED(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                      \
    OPTIONAL(void, glDrawBuffers, (GLsizei n, const GLenum* bufs), 2, 0, nullptr)                                      \
    OPTIONAL(void, glReadBuffer, (GLenum src), 1, 0, nullptr)
