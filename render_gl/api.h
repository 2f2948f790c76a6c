// Typed calls through the resolved entry-point table (private to the renderer).
#pragma once

#include <SDL3/SDL_opengl.h>

#include "render_gl/context.h"

// The pattern of the wrappers here: gl_entry gives the table entry the function type spelled out
// in the call. The compiler cannot compare that type with the real entry point, so type and GLE_
// index must be changed together. A clear obeys the scissor box and the write masks, so a depth
// clear does nothing while gl_depth_mask is GL_FALSE.
inline void gl_clear(GLbitfield mask) {
  gl_entry<void(APIENTRY*)(GLbitfield)>(GLE_Clear)(mask);
}
inline void gl_clear_color(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  gl_entry<void(APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat)>(GLE_ClearColor)(r, g, b, a);
}
inline void gl_enable(GLenum cap) {
  gl_entry<void(APIENTRY*)(GLenum)>(GLE_Enable)(cap);
}
inline void gl_disable(GLenum cap) {
  gl_entry<void(APIENTRY*)(GLenum)>(GLE_Disable)(cap);
}
inline void gl_depth_func(GLenum func) {
  gl_entry<void(APIENTRY*)(GLenum)>(GLE_DepthFunc)(func);
}
inline void gl_depth_mask(GLboolean flag) {
  gl_entry<void(APIENTRY*)(GLboolean)>(GLE_DepthMask)(flag);
}
// Has an effect on filled polygons only while GL_POLYGON_OFFSET_FILL is enabled. The factor scales
// with the polygon's slope in depth, while units adds a constant step.
inline void gl_polygon_offset(GLfloat factor, GLfloat units) {
  gl_entry<void(APIENTRY*)(GLfloat, GLfloat)>(GLE_PolygonOffset)(factor, units);
}
inline void gl_gen_buffers(GLsizei n, GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, GLuint*)>(GLE_GenBuffers)(n, ids);
}
inline void gl_delete_buffers(GLsizei n, const GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, const GLuint*)>(GLE_DeleteBuffers)(n, ids);
}
inline void gl_bind_buffer(GLenum target, GLuint id) {
  gl_entry<void(APIENTRY*)(GLenum, GLuint)>(GLE_BindBuffer)(target, id);
}
// Replaces the whole store of the buffer bound to the target, with size in bytes. Null data
// reserves the space and leaves its contents undefined.
inline void gl_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  gl_entry<void(APIENTRY*)(GLenum, GLsizeiptr, const void*, GLenum)>(GLE_BufferData)(target, size, data, usage);
}
inline void gl_enable_vertex_attrib_array(GLuint index) {
  gl_entry<void(APIENTRY*)(GLuint)>(GLE_EnableVertexAttribArray)(index);
}
// With a buffer bound to GL_ARRAY_BUFFER, offset is a byte offset carried in a pointer type. That
// buffer is recorded at this call, so bind it first; binding another later does not change the
// attribute. A stride of 0 means tightly packed.
inline void gl_vertex_attrib_pointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* offset) {
  gl_entry<void(APIENTRY*)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(GLE_VertexAttribPointer)(index, size, type, normalized, stride, offset);
}
inline void gl_uniform_matrix_4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value) {
  gl_entry<void(APIENTRY*)(GLint, GLsizei, GLboolean, const GLfloat*)>(GLE_UniformMatrix4fv)(location, count, transpose, value);
}
inline void gl_viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  gl_entry<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>(GLE_Viewport)(x, y, w, h);
}
// Stays in force for later pixel transfers until changed. With the default unpack alignment of 4,
// a row of 3 one-byte texels is read as 4 bytes, so tightly packed rows need an alignment of 1.
inline void gl_pixel_storei(GLenum name, GLint value) {
  gl_entry<void(APIENTRY*)(GLenum, GLint)>(GLE_PixelStorei)(name, value);
}
inline void gl_gen_textures(GLsizei n, GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, GLuint*)>(GLE_GenTextures)(n, ids);
}
inline void gl_delete_textures(GLsizei n, const GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, const GLuint*)>(GLE_DeleteTextures)(n, ids);
}
// Binds on the unit last chosen by gl_active_texture, so the order of those two calls matters.
inline void gl_bind_texture(GLenum target, GLuint id) {
  gl_entry<void(APIENTRY*)(GLenum, GLuint)>(GLE_BindTexture)(target, id);
}
// Takes GL_TEXTURE0 + n, whereas a sampler uniform set through gl_uniform_1i takes plain n.
inline void gl_active_texture(GLenum unit) {
  gl_entry<void(APIENTRY*)(GLenum)>(GLE_ActiveTexture)(unit);
}
inline void gl_tex_parameteri(GLenum target, GLenum name, GLint value) {
  gl_entry<void(APIENTRY*)(GLenum, GLenum, GLint)>(GLE_TexParameteri)(target, name, value);
}
// Defines the level's size and format anew. Null data with no unpack buffer bound allocates the
// level without filling it.
inline void gl_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type, const void* data) {
  gl_entry<void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(GLE_TexImage2D)(target, level, internal_format, w, h, border, format, type, data);
}
// Rewrites part of a level that already exists; the rectangle must lie inside it, as nothing is
// resized.
inline void gl_tex_sub_image_2d(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* data) {
  gl_entry<void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(GLE_TexSubImage2D)(target, level, x, y, w, h, format, type, data);
}
inline void gl_draw_arrays(GLenum mode, GLint first, GLsizei count) {
  gl_entry<void(APIENTRY*)(GLenum, GLint, GLsizei)>(GLE_DrawArrays)(mode, first, count);
}
// Both arrays must hold at least draws elements; firsts[k] and counts[k] describe draw k.
inline void gl_multi_draw_arrays(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei draws) {
  gl_entry<void(APIENTRY*)(GLenum, const GLint*, const GLsizei*, GLsizei)>(GLE_MultiDrawArrays)(mode, firsts, counts, draws);
}
// The uniform setters here write to the program made current by this call, so it has to come
// before them.
inline void gl_use_program(GLuint program) {
  gl_entry<void(APIENTRY*)(GLuint)>(GLE_UseProgram)(program);
}
// A program that is still current is only marked, and goes once it is no longer in use.
inline void gl_delete_program(GLuint program) {
  gl_entry<void(APIENTRY*)(GLuint)>(GLE_DeleteProgram)(program);
}
// Gives -1 for a name that is not an active uniform, including one the linker dropped as unused.
// The gl_set_ helpers below accept that value.
inline GLint gl_get_uniform_location(GLuint program, const GLchar* name) {
  return gl_entry<GLint(APIENTRY*)(GLuint, const GLchar*)>(GLE_GetUniformLocation)(program, name);
}
inline void gl_uniform_1i(GLint location, GLint v) {
  gl_entry<void(APIENTRY*)(GLint, GLint)>(GLE_Uniform1i)(location, v);
}
inline void gl_uniform_1f(GLint location, GLfloat v) {
  gl_entry<void(APIENTRY*)(GLint, GLfloat)>(GLE_Uniform1f)(location, v);
}
inline void gl_uniform_2f(GLint location, GLfloat a, GLfloat b) {
  gl_entry<void(APIENTRY*)(GLint, GLfloat, GLfloat)>(GLE_Uniform2f)(location, a, b);
}
inline void gl_uniform_4f(GLint location, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  gl_entry<void(APIENTRY*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(GLE_Uniform4f)(location, a, b, c, d);
}
inline void gl_gen_vertex_arrays(GLsizei n, GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, GLuint*)>(GLE_GenVertexArrays)(n, ids);
}
inline void gl_delete_vertex_arrays(GLsizei n, const GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, const GLuint*)>(GLE_DeleteVertexArrays)(n, ids);
}
inline void gl_bind_vertex_array(GLuint id) {
  gl_entry<void(APIENTRY*)(GLuint)>(GLE_BindVertexArray)(id);
}
inline void gl_blend_func(GLenum source, GLenum destination) {
  gl_entry<void(APIENTRY*)(GLenum, GLenum)>(GLE_BlendFunc)(source, destination);
}
// Coordinates count from the lower left corner of the framebuffer, so a y measured from the top
// must be turned round first.
inline void gl_scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  gl_entry<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>(GLE_Scissor)(x, y, width, height);
}
inline void gl_color_mask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  gl_entry<void(APIENTRY*)(GLboolean, GLboolean, GLboolean, GLboolean)>(GLE_ColorMask)(r, g, b, a);
}
// The count is in vectors, not floats: a count of 4 reads 12 values.
inline void gl_uniform_3fv(GLint location, GLsizei count, const GLfloat* value) {
  gl_entry<void(APIENTRY*)(GLint, GLsizei, const GLfloat*)>(GLE_Uniform3fv)(location, count, value);
}
inline void gl_gen_framebuffers(GLsizei n, GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, GLuint*)>(GLE_GenFramebuffers)(n, ids);
}
inline void gl_delete_framebuffers(GLsizei n, const GLuint* ids) {
  gl_entry<void(APIENTRY*)(GLsizei, const GLuint*)>(GLE_DeleteFramebuffers)(n, ids);
}
// An id of 0 goes back to the default framebuffer.
inline void gl_bind_framebuffer(GLenum target, GLuint id) {
  gl_entry<void(APIENTRY*)(GLenum, GLuint)>(GLE_BindFramebuffer)(target, id);
}
inline void gl_framebuffer_texture_2d(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture, GLint level) {
  gl_entry<void(APIENTRY*)(GLenum, GLenum, GLenum, GLuint, GLint)>(GLE_FramebufferTexture2D)(target, attachment, texture_target, texture, level);
}
inline GLenum gl_check_framebuffer_status(GLenum target) {
  return gl_entry<GLenum(APIENTRY*)(GLenum)>(GLE_CheckFramebufferStatus)(target);
}
// Reading an error also clears it, so a second call does not report the same one again.
inline GLenum gl_get_error() {
  return gl_entry<GLenum(APIENTRY*)(void)>(GLE_GetError)();
}
inline const GLubyte* gl_get_string(GLenum name) {
  return gl_entry<const GLubyte*(APIENTRY*)(GLenum)>(GLE_GetString)(name);
}

// Uniform values at a location the program may lack: a negative location sets nothing.
inline void gl_set_int(GLint at, GLint v) {
  // The test also keeps other negative locations from reaching GL, which silently ignores only -1.
  if (at >= 0) gl_uniform_1i(at, v);
}
inline void gl_set_float(GLint at, GLfloat v) {
  if (at >= 0) gl_uniform_1f(at, v);
}
inline void gl_set_vec2(GLint at, GLfloat a, GLfloat b) {
  if (at >= 0) gl_uniform_2f(at, a, b);
}
inline void gl_set_vec4(GLint at, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  if (at >= 0) gl_uniform_4f(at, a, b, c, d);
}
inline void gl_set_matrix(GLint at, const GLfloat m[16]) {
  // Passes one matrix of 16 floats untransposed, so m must be in column-major order, with a
  // translation in m[12] to m[14].
  if (at >= 0) gl_uniform_matrix_4fv(at, 1, GL_FALSE, m);
}

// Deletes one texture and zeroes its name. A zero name, or no context with
// its entry points, deletes nothing.
inline void gl_delete_texture(GLuint* id) {
  // The tests run left to right, so the table entry is known to be non-null before the wrapper
  // calls through it. The name is zeroed whether or not a delete took place, which makes a second
  // call harmless; id itself must not be null.
  if (*id && gl_state.gl_context && gl_state.gl_api[GLE_DeleteTextures]) gl_delete_textures(1, id);
  *id = 0;
}
