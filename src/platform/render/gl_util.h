// Small OpenGL helpers shared by the GL renderer's files: shader programs with one GLSL source
// for desktop GL 3.3 and GLES 3.0, and textures from pixels. Only GL back-end files include it.
#pragma once

#include "platform/math.h"

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>  // WebGL 2
#else
#include <epoxy/gl.h>
#endif

#include <string>
#include <unordered_map>

namespace pp::gl {

// "#version 330 core", or "#version 300 es" with default precisions, for the current context.
std::string versionHeader();

// A linked program; uniforms are looked up once by name and remembered.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Compiles both stages behind the version header; false (with the compiler's log) on error.
    bool build(const char* name, const char* vertexBody, const char* fragmentBody);
    bool built() const { return id_ != 0; }
    // Built on first use: once (a failure is logged once, and the pass it serves is left out).
    bool buildOnce(const char* name, const char* vertexBody, const char* fragmentBody) {
        return built() || (!tried_ && build(name, vertexBody, fragmentBody));
    }
    void use() const { glUseProgram(id_); }
    GLint at(const char* uniform);

    void set(const char* u, int v) { glUniform1i(at(u), v); }
    void set(const char* u, float v) { glUniform1f(at(u), v); }
    void set(const char* u, const Vec2& v) { glUniform2f(at(u), v.x, v.y); }
    void set(const char* u, const Vec3& v) { glUniform3f(at(u), v.x, v.y, v.z); }
    void set(const char* u, const Vec4& v) { glUniform4f(at(u), v.x, v.y, v.z, v.w); }
    void set(const char* u, const glm::mat3& m) { glUniformMatrix3fv(at(u), 1, GL_FALSE, &m[0][0]); }
    void set(const char* u, const Mat4& m) { glUniformMatrix4fv(at(u), 1, GL_FALSE, &m[0][0]); }

private:
    GLuint id_ = 0;
    bool tried_ = false;
    std::unordered_map<std::string, GLint> uniforms_;
};

// Draw calls and triangles since the renderer last reset them; every draw goes through here.
struct DrawCounter {
    int calls = 0;
    long long triangles = 0;
};
inline DrawCounter drawCounter;
inline void counted(long long triangles, int calls = 1) {
    drawCounter.calls += calls;
    drawCounter.triangles += triangles;
}

// An RGBA8 texture from straight-alpha pixels, rows from the top, linear filtering.
GLuint makeTexture(int width, int height, const void* rgba, bool mipmaps, int rowPixels = 0);

} // namespace pp::gl
