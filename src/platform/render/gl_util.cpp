// Shader programs and textures for the GL renderer.
#include "platform/render/gl_util.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pp::gl {

// Turns shader bodies into linked programs and pixel arrays into textures. Program::build() puts
// the version header in front of both bodies, so a body must not carry a version line of its own;
// it then compiles, links and logs what went wrong. Uniform locations are looked up on first use
// and kept in the program. makeTexture() uploads the pixels and, if asked, a full chain of halved
// levels. All of it needs a current GL context.
std::string versionHeader() {
#ifndef __EMSCRIPTEN__
    if (epoxy_is_desktop_gl()) return "#version 330 core\n";
#endif
    return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";
}

namespace {
GLuint compile(const char* name, GLenum stage, const std::string& source) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one zeroed character, so an empty log still prints as a valid string.
    std::vector<char> log(std::size_t(std::max(length, 1)));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    spdlog::error("shader '{}' ({}) does not compile: {}", name, stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log.data());
    glDeleteShader(shader);
    return 0;
}
} // namespace

Program::~Program() {
    if (id_) glDeleteProgram(id_);
}

bool Program::build(const char* name, const char* vertexBody, const char* fragmentBody) {
    // Set before anything can fail, so buildOnce() does not try again after an error.
    tried_ = true;
    const std::string header = versionHeader();
    const GLuint vs = compile(name, GL_VERTEX_SHADER, header + vertexBody);
    const GLuint fs = compile(name, GL_FRAGMENT_SHADER, header + fragmentBody);
    // Tested after both stages were compiled, so errors in either are logged in one go.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // GL only marks an attached shader for deletion; it lives on until the program goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[2048] = {};
    glGetProgramInfoLog(id_, sizeof log, nullptr, log);
    spdlog::error("shader '{}' does not link: {}", name, log);
    glDeleteProgram(id_);
    // Back to 0 so that built() reports false and the destructor has nothing to delete.
    id_ = 0;
    return false;
}

GLint Program::at(const char* uniform) {
    if (auto it = uniforms_.find(uniform); it != uniforms_.end()) return it->second;
    const GLint location = glGetUniformLocation(id_, uniform);
    // A location of -1 for an unknown uniform is remembered too; GL ignores values set on it.
    uniforms_.emplace(uniform, location);
    return location;
}

GLuint makeTexture(int width, int height, const void* rgba, bool mipmaps, int rowPixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The row length is global GL state; left set, it would skew later uploads, including the
    // tightly packed smaller levels below.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mipmaps) {
        // Halved on the CPU: a software GL compiles a shader of its own for glGenerateMipmap,
        // a cost every start would pay before its first frame.
        std::vector<std::uint8_t> level, next;
        const auto* from = static_cast<const std::uint8_t*>(rgba);
        int w = width, h = height, stride = rowPixels > 0 ? rowPixels : width;
        for (int n = 1; w > 1 || h > 1; ++n) {
            // An odd last row or column is dropped: 5 by 3 becomes 2 by 1, then 1 by 1.
            const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            next.resize(std::size_t(nw) * nh * 4);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x) {
                    // The clamp matters once a side is down to 1: both samples then read the same
                    // pixel.
                    const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                    const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                    for (int c = 0; c < 4; ++c) {
                        // Adding 2 before dividing rounds to nearest: 10, 10, 11 and 11 sum to 42
                        // and give 11.
                        const int sum = from[(std::size_t(y0) * stride + x0) * 4 + c] + from[(std::size_t(y0) * stride + x1) * 4 + c] +
                                        from[(std::size_t(y1) * stride + x0) * 4 + c] + from[(std::size_t(y1) * stride + x1) * 4 + c];
                        next[(std::size_t(y) * nw + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
                    }
                }
            glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
            // Swapped so that the level just made becomes the source while the older buffer is
            // reused for the next one.
            level.swap(next);
            from = level.data();
            w = nw;
            h = nh;
            stride = nw;
        }
        // This filter needs every level down to 1 by 1, or the texture counts as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return texture;
}

} // namespace pp::gl
