// Shader programs and textures for the GL renderer.
#include "platform/render/gl_util.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

namespace pp::gl {

// Turns GLSL bodies into linked programs and pixels into textures on the current GL context.
// Program::build prefixes both bodies with the version header, compiles, links and logs failures;
// uniform locations are then looked up on demand and cached by name. makeTexture returns its
// texture still bound, and the caller owns it.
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
    // The length is 0 when there is no log, so one zeroed byte keeps the message a valid empty
    // string.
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
    const std::string header = versionHeader();
    const GLuint vs = compile(name, GL_VERTEX_SHADER, header + vertexBody);
    const GLuint fs = compile(name, GL_FRAGMENT_SHADER, header + fragmentBody);
    // Both stages are compiled before this test, so errors in both are logged in one run.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return false;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // An attached shader is merely marked for deletion and goes away with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    char log[2048] = {};
    glGetProgramInfoLog(id_, sizeof log, nullptr, log);
    spdlog::error("shader '{}' does not link: {}", name, log);
    glDeleteProgram(id_);
    // Zero keeps the destructor from deleting the program a second time.
    id_ = 0;
    return false;
}

GLint Program::at(const char* uniform) {
    if (auto it = uniforms_.find(uniform); it != uniforms_.end()) return it->second;
    const GLint location = glGetUniformLocation(id_, uniform);
    // A missing uniform's -1 is cached too; glUniform calls ignore that location.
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
    // Unpack state is global, so a leftover row length would skew later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        // GL's default minifying filter expects mipmaps; without this line a texture lacking them
        // would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return texture;
}

} // namespace pp::gl
