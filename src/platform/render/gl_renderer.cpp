// The GL renderer: background, shadow map, lit meshes, particles and UI, then the resolve
// into the image that is shown and read back by screenshot().
//
// Light: a warm key light from the upper left behind the camera (it casts the shadows, soft
// through a filtered shadow map), a cool fill from the other side, a sky/ground hemisphere
// ambient and a rim term so that small objects stand out from the table. Colours are given in
// sRGB, lit in linear space and written back in sRGB.
//
// Sections: [shaders] [renderer] [targets] [meshes] [shadows] [scene] [particles] [present]
#include "platform/render/gl_renderer.h"

#include "platform/engine/engine.h"
#include "platform/particles.h"
#include "platform/render/gl_ui.h"
#include "platform/render/gl_util.h"
#include "platform/render/meshes.h"
#include "platform/window/window.h"

#include <SDL.h>
#include <SDL_image.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <glm/gtc/matrix_transform.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace pp {

namespace {

// ---- [shaders]

// Per instance: the model matrix, its normal matrix, the colour, and gloss with the flag
// for receiving shadows (see Instance below).
const char* kMeshVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in mat4 aModel;
layout(location = 6) in mat3 aNormalMatrix;
layout(location = 9) in vec4 aColor;
layout(location = 10) in vec2 aSurface;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
flat out vec4 vColor;
flat out vec2 vSurface;
void main() {
    vec4 world = aModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = aNormalMatrix * aNormal;
    vColor = aColor;
    vSurface = aSurface;
    gl_Position = uViewProjection * world;
}
)";

// The key light wraps past the edge of the lit side: it reaches zero at facing -0.25 and is still
// 0.2 at facing 0. The shadow term fades in between -0.2 and 0.1, so surfaces turned away are
// darkened by their angle and not by noisy map lookups. Full shadow keeps 0.22 of the key light.
// Gloss 0.5 gives a highlight exponent of 75 and a strength of 0.365. The roll-off meets the
// straight part with the same slope and stays below 1: an input of 1.0 comes out near 0.92.
const char* kMeshFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
flat in vec4 vColor;
flat in vec2 vSurface;  // gloss, receives shadow
layout(location = 0) out vec4 fragColor;
uniform vec3 uEye;
uniform vec3 uKeyDirection;   // toward the light
uniform vec3 uKeyColor;
uniform vec3 uFillDirection;
uniform vec3 uFillColor;
uniform vec3 uSkyColor;
uniform vec3 uGroundColor;
uniform int uShadows;
uniform mat4 uLightViewProjection;
uniform sampler2DShadow uShadowMap;
uniform float uShadowRadius;  // in shadow map uv
uniform float uNormalOffset;  // world units

const vec2 kDisc[16] = vec2[](
    vec2(-0.942, -0.399), vec2(0.946, -0.769), vec2(0.975, 0.756), vec2(-0.242, 0.997),
    vec2(-0.916, 0.458), vec2(-0.815, -0.879), vec2(-0.383, 0.277), vec2(-0.094, -0.929),
    vec2(0.443, -0.975), vec2(0.537, -0.474), vec2(-0.265, -0.419), vec2(0.792, 0.191),
    vec2(0.345, 0.294), vec2(-0.814, 0.914), vec2(0.200, 0.786), vec2(0.144, -0.141));

float lit(vec3 n) {
    if (uShadows == 0 || vSurface.y < 0.5) return 1.0;
    float grazing = 1.0 - clamp(dot(n, uKeyDirection), 0.0, 1.0);
    vec4 p = uLightViewProjection * vec4(vWorld + n * uNormalOffset * (1.0 + 2.0 * grazing), 1.0);
    vec3 s = p.xyz / p.w * 0.5 + 0.5;
    if (s.x <= 0.0 || s.x >= 1.0 || s.y <= 0.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
    // Four wide taps first: where they agree the point is fully lit or fully in shadow, and
    // only the penumbra pays for all sixteen.
    float sum = 0.0;
    for (int i = 0; i < 4; ++i)
        sum += texture(uShadowMap, vec3(s.xy + kDisc[i] * uShadowRadius, s.z - 0.0005));
    if (sum < 0.001 || sum > 3.999) return sum / 4.0;
    for (int i = 4; i < 16; ++i)
        sum += texture(uShadowMap, vec3(s.xy + kDisc[i] * uShadowRadius, s.z - 0.0005));
    return sum / 16.0;
}

vec3 shoulder(vec3 c) {
    // Straight up to the knee, then a soft roll-off instead of a hard clip.
    const float knee = 0.78;
    vec3 over = max(c - knee, 0.0);
    return min(c, vec3(knee)) + (1.0 - knee) * (1.0 - exp(-over / (1.0 - knee)));
}

void main() {
    vec3 n = normalize(vNormal);
    vec3 v = normalize(uEye - vWorld);
    vec3 base = pow(vColor.rgb, vec3(2.2));
    float facing = dot(n, uKeyDirection);
    float shadow = mix(1.0, lit(n), 0.78);  // shadow strength: soft and bright, never black
    float key = max((facing + 0.25) / 1.25, 0.0) * mix(1.0, shadow, smoothstep(-0.2, 0.1, facing));
    float fill = max(dot(n, uFillDirection), 0.0);
    vec3 ambient = mix(uGroundColor, uSkyColor, n.y * 0.5 + 0.5);
    vec3 color = base * (uKeyColor * key + uFillColor * fill + ambient);
    vec3 h = normalize(uKeyDirection + v);
    float specular = pow(max(dot(n, h), 0.0), mix(10.0, 140.0, vSurface.x)) * mix(0.03, 0.7, vSurface.x);
    color += uKeyColor * specular * shadow * step(0.0, facing);
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0) * 0.32;
    color += rim * mix(uSkyColor, base, 0.35);
    // Half a step of noise hides the 8-bit bands of broad highlights on flat tables.
    float dither = (fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5) / 255.0;
    fragColor = vec4(pow(shoulder(color), vec3(1.0 / 2.2)) + dither, vColor.a);
}
)";

// Reads just the position and the model matrix, at the same locations as the mesh shader, so one
// vertex layout serves both passes. The shadow batch feeds the matrix as a constant instead.
const char* kShadowVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 2) in mat4 aModel;
uniform mat4 uLightViewProjection;
void main() { gl_Position = uLightViewProjection * aModel * vec4(aPosition, 1.0); }
)";

// The target has no colour attachment; the depth that rasterising writes is the whole result.
const char* kShadowFragment = R"(
void main() {}
)";

// One triangle covers the screen without a vertex buffer: ids 0, 1 and 2 give p = (0,0), (2,0),
// (0,2), which are clip corners (-1,-1), (3,-1), (-1,3). What sticks out is clipped, and vUv runs
// 0..1 over the visible part.
const char* kScreenVertex = R"(
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The colours are mixed as given, without the linear step of the mesh shader. The darkening is
// centred a little above the middle: the bottom left corner has dot(d, d) = 0.61 and keeps about
// 0.87 of its colour.
const char* kBackgroundFragment = R"(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform vec3 uTop;
uniform vec3 uBottom;
void main() {
    vec3 c = mix(uBottom, uTop, smoothstep(0.0, 1.0, vUv.y));
    vec2 d = vUv - vec2(0.5, 0.6);
    c *= 1.0 - 0.22 * dot(d, d);
    float dither = (fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) - 0.5) / 255.0;
    fragColor = vec4(c + dither, 1.0);
}
)";

// Alpha is set to 1 because blending during the frame may have left other values in the image.
const char* kPresentFragment = R"(
in vec2 vUv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D uImage;
void main() { fragColor = vec4(texture(uImage, vUv).rgb, 1.0); }
)";

// Positions arrive already in world space and turned to the camera by drawParticles; the corner
// goes through unchanged so that the fragment shader can cut the shape out of the square.
const char* kParticleVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aCorner;   // xy in -1..1, z: 0 star, 1 circle
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProjection;
out vec3 vCorner;
out vec4 vColor;
void main() {
    vCorner = aCorner;
    vColor = aColor;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

// The star folds the angle into one of five sectors and mirrors it, so a single edge from tip to
// inner corner describes all ten; the cross product over the edge's length is the distance to it.
// The glow dies out between r = 0.8 and 1, before the quad's sides, so no square outline shows.
// The output is premultiplied and needs the GL_ONE source factor set in drawParticles.
const char* kParticleFragment = R"(
in vec3 vCorner;
in vec4 vColor;
layout(location = 0) out vec4 fragColor;

// Signed distance to a five-point star of outer radius 1 (negative inside).
float star(vec2 p) {
    const float sector = 6.2831853 / 5.0;
    float a = atan(p.x, p.y);
    a = abs(mod(a + sector * 0.5, sector) - sector * 0.5);
    vec2 q = length(p) * vec2(sin(a), cos(a));
    vec2 tip = vec2(0.0, 0.92);
    vec2 inner = 0.42 * vec2(sin(sector * 0.5), cos(sector * 0.5));
    vec2 e = inner - tip;
    vec2 w = q - tip;
    return (e.x * w.y - e.y * w.x) / length(e);
}

void main() {
    vec2 p = vCorner.xy;
    float r = length(p);
    float d = vCorner.z > 0.5 ? r - 0.75 : star(p);
    float body = 1.0 - smoothstep(-0.04, 0.04, d);
    float glow = exp(-max(d, 0.0) * 7.0) * 0.35 * (1.0 - smoothstep(0.8, 1.0, r));
    vec3 color = mix(vColor.rgb, vec3(1.0), (1.0 - smoothstep(0.0, 0.45, r)) * 0.55);
    float alpha = max(body, glow) * vColor.a;
    // Premultiplied, with the glow a little additive so bursts sparkle on any background.
    fragColor = vec4(color * alpha, alpha * mix(0.6, 1.0, body));
}
)";

// Plain GL names with no destructor: copies and moves delete nothing, and GlRenderer's destructor
// frees what sits in meshes_.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    std::vector<Vec3> positions;        // kept for the shadow batch
    std::vector<std::uint32_t> indices;
};

// Lives for one frame. `mesh` points into the renderer's cache and `renderer` into the scene, so
// neither may be removed while items are in use.
struct DrawItem {
    const GpuMesh* mesh;
    Mat4 model;  // of the mesh as made, at its shape's proportions (see unitMesh)
    const MeshRenderer* renderer;
    Vec3 half;   // the mesh's half extents under `model`
};

// A mesh at its proportions, its largest side 1, and the scale that gives it back: every shape
// grows with its size (bevels and corner radii included), so meshes of one shape and
// proportions are one mesh, and the pile's pairs and look-alike kinds share one draw call.
// Boxes, spheres and tori are made at one size and stretched, so any proportions are one mesh.
struct UnitMesh {
    // The description to generate and to look up in the cache; its size is already divided by
    // `scale`.
    MeshDesc desc;
    Vec3 scale{1.0f};
};
// A 2x4x2 cylinder becomes 0.5x1x0.5 with scale 4, so a 1x2x1 one shares its mesh. A 2x4x2 box
// becomes 1x1x1 with scale (2, 4, 2).
UnitMesh unitMesh(const MeshDesc& desc) {
    const float largest = std::max({desc.size.x, desc.size.y, desc.size.z});
    // Written as a negated test so that NaN also lands here. Degenerate sizes keep their own mesh
    // at scale 1, since dividing by them would give huge or infinite values.
    if (!(largest > 1e-4f) || !std::isfinite(largest) || glm::any(glm::lessThan(desc.size, Vec3(1e-4f)))) return {desc};
    UnitMesh unit{desc, Vec3(largest)};
    if (desc.shape == "box" || desc.shape == "sphere" || desc.shape == "torus") unit.scale = desc.size;
    unit.desc.size /= unit.scale;
    // The radius shrinks with the box and grows back with the scale: 0.2 on a box whose largest
    // side is 4 is stored as 0.05.
    if (desc.shape == "roundedBox") unit.desc.detail /= largest;  // a radius in mesh units
    return unit;
}

// One drawn object as the mesh shaders read it, attribute locations 2 to 10.
struct Instance {
    // drawRuns describes these fields to GL by offset and component count, so a change of type or
    // a new field must be matched there, in the shader inputs and in the location count used by
    // mesh().
    Mat4 model;
    // The inverse transpose of the model's linear part: under uneven scale the plain matrix would
    // tilt normals off their surface.
    glm::mat3 normalMatrix;
    Vec4 color;
    Vec2 surface;  // gloss, receives shadow
};
// The nine locations from here are four matrix columns, three normal matrix columns, the colour
// and the surface pair.
constexpr GLuint kInstanceFirstLocation = 2;

// Below this many pixels across, a mesh is drawn with half its segments: a 16-gon is then
// within 0.8 pixel of the 32-gon's outline.
constexpr float kCoarseBelowPixels = 80.0f;

// A shadow map about as fine as the window: the nearest power of two to its larger side.
int shadowSizeFor(int width, int height) {
    const float side = float(std::max({width, height, 1}));
    return std::clamp(1 << int(std::lround(std::log2(side))), 512, 2048);
}

#ifdef __EMSCRIPTEN__
// WebGL names itself only "WebKit WebGL"; the extension, where the browser has it, names the GPU.
EM_JS(char*, jsUnmaskedRenderer, (), {
    const gl = typeof GLctx !== "undefined" ? GLctx : null;
    const info = gl && gl.getExtension("WEBGL_debug_renderer_info");
    return stringToNewUTF8(info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : "");
});
#endif

std::string rendererName() {
    std::string name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
#ifdef __EMSCRIPTEN__
    char* unmasked = jsUnmaskedRenderer();
    if (unmasked && *unmasked) name = std::string(unmasked) + " (" + name + ")";
    std::free(unmasked);
#endif
    return name;
}

// A renderer on the CPU pays for every sample: multisampling is left to GPUs.
bool softwareRenderer(std::string name) {
    // The name is lowered first because the list below is in lower case. The unsigned char
    // matters: std::tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* soft : {"llvmpipe", "softpipe", "swiftshader", "software"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

// Starts inside out, so the first point added sets both corners.
struct Bounds {
    Vec3 lo{1e30f}, hi{-1e30f};
    void add(const Vec3& p) { lo = glm::min(lo, p); hi = glm::max(hi, p); }
    // One axis is enough to test, since add() moves all three together.
    bool empty() const { return lo.x > hi.x; }
};

// Points from the surface toward the light. Shading and the shadow view both use it, so the dark
// sides and the cast shadows agree.
const Vec3 kKeyDirection = glm::normalize(Vec3(-0.45f, 1.0f, -0.55f));
const Vec3 kFillDirection = glm::normalize(Vec3(0.6f, 0.35f, 0.5f));

// ---- [renderer]

class GlRenderer final : public Renderer {
public:
    // Makes no GL calls; init() has to succeed before the first render(). The window is held by
    // reference and must outlive the renderer.
    GlRenderer(Window& window, const RenderOptions& options) : window_(window), options_(options) {}
    ~GlRenderer() override;

    bool init();
    void render(Scene& scene) override;
    bool screenshot(const std::string& pngPath) override;
    RenderStats lastFrame() const override { return lastFrame_; }
    void setResolution(float scale, bool multisample) override;

private:
    bool ensureTargets(int width, int height);
    bool ensureShadowMap(int size);
    void releaseTargets();
    const GpuMesh& mesh(const MeshDesc& desc, int coarse);
    std::vector<DrawItem> collect(const Scene& scene, const Camera* camera, float screenHeight);
    void upload(const std::vector<const DrawItem*>& items);
    void drawRuns(const std::vector<const DrawItem*>& items, std::size_t from, bool group, bool faces);
    bool drawShadows(const std::vector<DrawItem>& items, const Camera& camera);
    void drawShadowBatch(const std::vector<const DrawItem*>& casters);
    void drawBackground(const Vec4& colour);
    void drawMeshes(const std::vector<DrawItem>& items, const Mat4& viewProjection, const Vec3& eye, bool shadows);
    bool drawUiMeshes(const Object& holder, Vec2 screen);
    void drawParticles(const Scene& scene, const Camera& camera);
    void resolve(int width, int height);
    void present(GLuint image, int width, int height);
    bool ensureUiTarget(int width, int height);
    void releaseUiTarget();

    Window& window_;
    RenderOptions options_;
    gl::Program meshProgram_, shadowProgram_, backgroundProgram_, presentProgram_, particleProgram_;
    std::unique_ptr<UiPainter> ui_;
    GLuint emptyVao_ = 0;
    GLuint msaaFbo_ = 0, msaaColor_ = 0, msaaDepth_ = 0;
    GLuint resolveFbo_ = 0, resolveColor_ = 0;
    GLuint shadowFbo_ = 0, shadowMap_ = 0;
    GLuint particleVao_ = 0, particleVbo_ = 0;
    GLuint instanceVbo_ = 0;
    GLuint batchVao_ = 0, batchVbo_ = 0, batchIbo_ = 0;
    std::vector<const GpuMesh*> batchMeshes_;  // the casters' meshes the batch's indices were made for
    std::vector<Vec3> batchPositions_;
    std::vector<std::uint32_t> batchIndices_;
    std::vector<Instance> instances_;
    int width_ = 0, height_ = 0, samples_ = 0, shadowSize_ = 0;
    int allowedSamples_ = 0;   // what this GL and window take; setResolution may go without
    float scale_ = 1.0f;       // of the drawable's sides, for the scene (the UI is drawn at full size)
    bool scaled_ = false;      // the last frame's scene was drawn coarser, the UI into uiFbo_
    bool direct_ = false;      // ... and the UI straight onto the window (read back before the swap)
    GLuint uiFbo_ = 0, uiColor_ = 0, uiDepth_ = 0;
    int uiWidth_ = 0, uiHeight_ = 0;
    RenderStats lastFrame_;
    bool drewFrame_ = false;
    std::unordered_map<std::string, GpuMesh> meshes_;
    // Meshes under a widget, by the widget's object, in its frame; drawn with the UI.
    std::unordered_map<const Object*, std::vector<DrawItem>> uiItems_;
    Mat4 lightViewProjection_{1.0f};
    float shadowTexelWorld_ = 0.01f;
    // What the shadow map holds: the casters it was drawn with, where they were.
    struct Caster {
        const GpuMesh* mesh;
        Mat4 model;
        Vec3 half;
    };
    std::vector<Caster> shadowCasters_;
    bool shadowMapDrawn_ = false;
    bool shadowMapStill(const std::vector<const DrawItem*>& casters, const Mat4& lightViewProjection, float texel) const;
};

bool GlRenderer::init() {
    // The mesh, shadow and particle programs wait for their first use: a start compiles only
    // what its first frame draws (a software GL pays dearly for each program), and the menu
    // draws no mesh.
    if (!backgroundProgram_.build("background", kScreenVertex, kBackgroundFragment) ||
        !presentProgram_.build("present", kScreenVertex, kPresentFragment))
        return false;
    ui_ = std::make_unique<UiPainter>();
    if (!ui_->ready()) return false;
    if (!(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG)) spdlog::warn("SDL_image has no PNG support: {}", IMG_GetError());
    glGenVertexArrays(1, &emptyVao_);

    glGenBuffers(1, &instanceVbo_);
    glGenVertexArrays(1, &batchVao_);
    glGenBuffers(1, &batchVbo_);
    glGenBuffers(1, &batchIbo_);
    glBindVertexArray(batchVao_);
    glBindBuffer(GL_ARRAY_BUFFER, batchVbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batchIbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3), nullptr);
    glBindVertexArray(0);

    glGenVertexArrays(1, &particleVao_);
    glGenBuffers(1, &particleVbo_);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    constexpr GLsizei stride = 10 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
    glBindVertexArray(0);

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const std::string device = rendererName();
    samples_ = window_.samples() >= 0 ? window_.samples() : softwareRenderer(device) ? 0 : 4;
    samples_ = std::clamp(samples_, 0, int(maxSamples));
    if (samples_ <= 1) samples_ = 0;
    allowedSamples_ = samples_;
    spdlog::info("GL renderer on {} ({}), {}x multisampling", device, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                 samples_);
    return true;
}

GlRenderer::~GlRenderer() {
    ui_.reset();
    for (auto& [key, m] : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    releaseTargets();
    releaseUiTarget();
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    if (shadowMap_) glDeleteTextures(1, &shadowMap_);
    if (particleVbo_) glDeleteBuffers(1, &particleVbo_);
    if (instanceVbo_) glDeleteBuffers(1, &instanceVbo_);
    if (batchVbo_) glDeleteBuffers(1, &batchVbo_);
    if (batchIbo_) glDeleteBuffers(1, &batchIbo_);
    if (batchVao_) glDeleteVertexArrays(1, &batchVao_);
    if (particleVao_) glDeleteVertexArrays(1, &particleVao_);
    if (emptyVao_) glDeleteVertexArrays(1, &emptyVao_);
}

void GlRenderer::render(Scene& scene) {
    const Vec2 size = window_.drawableSize();
    const int width = int(size.x), height = int(size.y);
    if (width <= 0 || height <= 0) return;  // minimised
    // The scene may be drawn coarser than the window (a slow device); the UI never is.
    const int sceneWidth = std::max(1, int(std::lround(float(width) * scale_)));
    const int sceneHeight = std::max(1, int(std::lround(float(height) * scale_)));
    scaled_ = sceneWidth != width || sceneHeight != height;
    if (!ensureTargets(sceneWidth, sceneHeight)) return;
    scene.engine().setScreenSize(size);
    gl::drawCounter = {};

    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    glViewport(0, 0, sceneWidth, sceneHeight);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const Camera* camera = Camera::main(scene);
    drawBackground(camera ? camera->background : Vec4(0.55f, 0.78f, 0.95f, 1.0f));
    const auto items = collect(scene, camera, float(sceneHeight));
    if (camera) {
        const bool shadows = drawShadows(items, *camera);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
        glViewport(0, 0, sceneWidth, sceneHeight);
        drawMeshes(items, camera->projection() * camera->view(), camera->object().position(), shadows);
        drawParticles(scene, *camera);
    }
    // Without meshes in the UI (they need a depth buffer) the UI goes straight onto the window.
    direct_ = scaled_ && (uiItems_.empty() || !ensureUiTarget(width, height));
    if (scaled_) {
        // The scene resolved at its size, stretched over the full-size target, the UI on top.
        resolve(sceneWidth, sceneHeight);
        const GLuint target = direct_ ? 0 : uiFbo_;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
        glBlitFramebuffer(0, 0, sceneWidth, sceneHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, width, height);
        if (!direct_) glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (uiItems_.empty()) ui_->draw(scene, size);
    else ui_->draw(scene, size, [this, size](const Object& holder) { return drawUiMeshes(holder, size); });

    if (direct_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else if (scaled_) {
        present(uiColor_, width, height);
    } else {
        resolve(width, height);
        present(resolveColor_, width, height);
    }
    drewFrame_ = true;
    lastFrame_ = {gl::drawCounter.calls, gl::drawCounter.triangles};
}

void GlRenderer::setResolution(float scale, bool multisample) {
    scale_ = std::clamp(scale, 0.1f, 1.0f);
    const int samples = multisample ? allowedSamples_ : 0;
    if (samples == samples_) return;
    samples_ = samples;
    releaseTargets();  // made again at the next frame with the new sample count
}

namespace {

// A plain colour texture a frame is drawn into and then copied from, pixel for pixel.
GLuint makeColorTarget(int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

}  // namespace

bool GlRenderer::ensureUiTarget(int width, int height) {
    if (uiFbo_ && width == uiWidth_ && height == uiHeight_) return true;
    releaseUiTarget();
    uiWidth_ = width;
    uiHeight_ = height;
    uiColor_ = makeColorTarget(width, height);
    glGenRenderbuffers(1, &uiDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, uiDepth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &uiFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, uiFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, uiColor_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, uiDepth_);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (ok) return true;
    spdlog::error("cannot make the {}x{} target of the UI over a coarser scene", width, height);
    releaseUiTarget();
    return false;
}

void GlRenderer::releaseUiTarget() {
    if (uiFbo_) glDeleteFramebuffers(1, &uiFbo_);
    if (uiColor_) glDeleteTextures(1, &uiColor_);
    if (uiDepth_) glDeleteRenderbuffers(1, &uiDepth_);
    uiFbo_ = uiColor_ = uiDepth_ = 0;
}

// ---- [targets]

bool GlRenderer::ensureTargets(int width, int height) {
    if (msaaFbo_ && width == width_ && height == height_) return true;
    releaseTargets();
    width_ = width;
    height_ = height;
    drewFrame_ = false;

    // Without multisampling the scene is drawn straight into the texture it is shown from: no
    // copy between the two each frame.
    if (samples_ > 0) {
        glGenRenderbuffers(1, &msaaColor_);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
    }
    glGenRenderbuffers(1, &msaaDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH_COMPONENT24, width, height);
    resolveColor_ = makeColorTarget(width, height);
    glGenFramebuffers(1, &msaaFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo_);
    if (samples_ > 0) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor_);
    else glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth_);
    const bool drawOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    bool resolveOk = true;
    if (samples_ > 0) {
        glGenFramebuffers(1, &resolveFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveColor_, 0);
        resolveOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    } else {
        resolveFbo_ = msaaFbo_;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (drawOk && resolveOk) return true;
    spdlog::error("cannot make {}x{} drawing targets with {}x multisampling", width, height, samples_);
    releaseTargets();
    if (samples_ == 0) return false;
    samples_ = 0;  // some drivers refuse the multisampled target: draw without
    return ensureTargets(width, height);
}

bool GlRenderer::ensureShadowMap(int size) {
    if (shadowMap_ && size == shadowSize_) return true;
    if (shadowFbo_) glDeleteFramebuffers(1, &shadowFbo_);
    if (shadowMap_) glDeleteTextures(1, &shadowMap_);
    shadowSize_ = size;
    shadowMapDrawn_ = false;
    glGenTextures(1, &shadowMap_);
    glBindTexture(GL_TEXTURE_2D, shadowMap_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap_, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    const bool shadowOk = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!shadowOk) spdlog::error("the {0}x{0} shadow map target is incomplete", size);
    return shadowOk;
}

void GlRenderer::releaseTargets() {
    if (resolveFbo_ && resolveFbo_ != msaaFbo_) glDeleteFramebuffers(1, &resolveFbo_);
    if (msaaFbo_) glDeleteFramebuffers(1, &msaaFbo_);
    if (msaaColor_) glDeleteRenderbuffers(1, &msaaColor_);
    if (msaaDepth_) glDeleteRenderbuffers(1, &msaaDepth_);
    if (resolveColor_) glDeleteTextures(1, &resolveColor_);
    msaaFbo_ = msaaColor_ = msaaDepth_ = resolveFbo_ = resolveColor_ = 0;
}

// ---- [meshes]

const GpuMesh& GlRenderer::mesh(const MeshDesc& desc, int coarse) {
    // The level is part of the key, so an object can move between fine and coarse without either
    // mesh being built again.
    const std::string key = meshKey(desc) + (coarse ? "|coarse" + std::to_string(coarse) : "");
    if (auto it = meshes_.find(key); it != meshes_.end()) return it->second;
    const MeshData data = generateMesh(desc, coarse);
    GpuMesh m;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(MeshVertex)), data.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(std::uint32_t)), data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    for (GLuint l = kInstanceFirstLocation; l < kInstanceFirstLocation + 9; ++l) {
        // Enabled here but without pointers: drawRuns sets those before each draw, as they depend
        // on where the run starts in the instance buffer.
        glEnableVertexAttribArray(l);
        // Advance once per instance instead of once per vertex.
        glVertexAttribDivisor(l, 1);
    }
    glBindVertexArray(0);
    m.count = GLsizei(data.indices.size());
    m.positions.reserve(data.vertices.size());
    // drawShadowBatch places vertices on the CPU and would otherwise have to read them back from
    // GL.
    for (const MeshVertex& v : data.vertices) m.positions.push_back(v.position);
    m.indices = data.indices;
    return meshes_.emplace(key, std::move(m)).first->second;
}

// The object of the nearest widget at or above `object`, if any.
const Object* widgetHolder(const Object& object) {
    // Starts at the object itself and stops at the innermost widget, so nested widgets each hold
    // their own meshes.
    for (const Object* o = &object; o; o = o->parent())
        if (o->get<Widget>()) return o;
    return nullptr;
}

std::vector<DrawItem> GlRenderer::collect(const Scene& scene, const Camera* camera, float screenHeight) {
    std::vector<DrawItem> items;
    uiItems_.clear();
    // Pixels across per world unit at one unit of depth.
    const float pixelsPerUnit = camera ? screenHeight / (2.0f * std::tan(glm::radians(camera->fieldOfView) * 0.5f)) : 0.0f;
    const Mat4 view = camera ? camera->view() : Mat4(1.0f);
    for (const MeshRenderer* r : scene.findObjectsOfType<MeshRenderer>()) {
        // Practically invisible objects are dropped before a mesh is made for them.
        if (!r->enabled() || r->color.a <= 0.002f) continue;
        if (const Object* holder = widgetHolder(r->object())) {
            // Takes the holder's own world transform out, leaving the pose relative to the widget;
            // drawUiMeshes then places it on the screen.
            const Mat4 inHolder = glm::inverse(holder->worldMatrix()) * r->object().worldMatrix();
            const UnitMesh unit = unitMesh(r->mesh);
            uiItems_[holder].push_back({&mesh(unit.desc, 0), glm::scale(inHolder, unit.scale), r, unit.desc.size * 0.5f});
            continue;
        }
        const Mat4 model = r->object().worldMatrix();
        int coarse = 0;
        if (options_.levelOfDetail && camera) {
            // The columns' lengths are the scales along the object's axes; the largest is taken so
            // that a stretched object is not judged too small.
            const float stretch = std::max({glm::length(Vec3(model[0])), glm::length(Vec3(model[1])), glm::length(Vec3(model[2]))});
            // The diagonal of the size, which overestimates most shapes and so errs toward the
            // finer mesh.
            const float across = glm::length(r->mesh.size) * stretch;
            const float depth = std::abs((view * model[3]).z);
            // With a 1080 pixel high window and a 60 degree view, one unit at depth 1 spans about
            // 935 pixels: an object one unit across has 94 pixels at depth 10 and stays fine, but
            // 78 at depth 12 and goes coarse. Anything within the near distance stays fine, which
            // also avoids dividing by a depth near zero.
            if (depth > camera->nearClip && across * pixelsPerUnit / depth < kCoarseBelowPixels) coarse = 1;
        }
        const UnitMesh unit = unitMesh(r->mesh);
        // glm::scale multiplies on the right, so the unit mesh gets its size back before the
        // object's own transform. The half extents stay in unit mesh space, to be used with this
        // same matrix.
        items.push_back({&mesh(unit.desc, coarse), glm::scale(model, unit.scale), r, unit.desc.size * 0.5f});
    }
    return items;
}

// The instance records of `items`, in their order, into the instance buffer.
void GlRenderer::upload(const std::vector<const DrawItem*>& items) {
    // Record i belongs to items[i]; drawRuns finds its data by that index alone.
    instances_.clear();
    for (const DrawItem* item : items) {
        const glm::mat3 linear(item->model);
        instances_.push_back({item->model, glm::transpose(glm::inverse(linear)), item->renderer->color,
                              Vec2(std::clamp(item->renderer->gloss, 0.0f, 1.0f), item->renderer->receiveShadow ? 1.0f : 0.0f)});
    }
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // Giving the buffer new storage on each upload lets the driver keep the old one for draws
    // still in flight.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances_.size() * sizeof(Instance)), instances_.data(), GL_STREAM_DRAW);
}

// Draws the uploaded `items` from `from` on: grouped, one call per run of one mesh (and, where
// faces matter, one winding), otherwise one call per item.
void GlRenderer::drawRuns(const std::vector<const DrawItem*>& items, std::size_t from, bool group, bool faces) {
    // An odd number of negative scales turns triangles over: (-1, 1, 1) has determinant -1, while
    // (-1, -1, 1) has +1 and counts as unmirrored.
    const auto mirrored = [](const DrawItem* item) { return glm::determinant(glm::mat3(item->model)) < 0; };
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    for (std::size_t first = from; first < items.size();) {
        std::size_t end = first + 1;
        // Only neighbours are joined, so the list must be sorted by mesh to gain from it: A A B
        // makes two calls, A B A three.
        if (group)
            while (end < items.size() && items[end]->mesh == items[first]->mesh &&
                   (!faces || mirrored(items[end]) == mirrored(items[first])))
                ++end;
        // Our view is left-handed: outward triangles appear clockwise, mirrored ones the other way.
        if (faces) glFrontFace(mirrored(items[first]) ? GL_CCW : GL_CW);
        const GpuMesh& m = *items[first]->mesh;
        glBindVertexArray(m.vao);
        // The run's start is put into the pointers, so instance 0 of the draw reads record
        // `first`.
        const auto at = [&](std::size_t offset) { return reinterpret_cast<void*>(first * sizeof(Instance) + offset); };
        for (GLuint c = 0; c < 4; ++c)
            glVertexAttribPointer(kInstanceFirstLocation + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  at(offsetof(Instance, model) + c * sizeof(Vec4)));
        // A mat3 input takes three locations of three floats each, the columns of the normal
        // matrix.
        for (GLuint c = 0; c < 3; ++c)
            glVertexAttribPointer(kInstanceFirstLocation + 4 + c, 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  at(offsetof(Instance, normalMatrix) + c * sizeof(Vec3)));
        glVertexAttribPointer(kInstanceFirstLocation + 7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, color)));
        glVertexAttribPointer(kInstanceFirstLocation + 8, 2, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, surface)));
        const auto count = GLsizei(end - first);
        glDrawElementsInstanced(GL_TRIANGLES, m.count, GL_UNSIGNED_INT, nullptr, count);
        // Triangles per mesh times instances, for the frame's statistics.
        gl::counted((long long)(m.count / 3) * count);
        first = end;
    }
    glBindVertexArray(0);
}

// A widget's meshes over the UI drawn so far: one unit is one reference pixel from the
// widget's centre, -z toward the viewer; lit like the table, without shadows.
bool GlRenderer::drawUiMeshes(const Object& holder, Vec2 screen) {
    const auto found = uiItems_.find(&holder);
    const Widget* widget = holder.get<Widget>();
    // False tells the caller that nothing was drawn for this widget.
    if (found == uiItems_.end() || !widget) return false;
    const Vec2 centre = widget->screenRect().center();
    const Mat4 toScreen = glm::scale(glm::translate(Mat4(1.0f), Vec3(centre, 0.0f)), Vec3(widget->scaleFactor()));
    // Works on a copy: the stored items stay in the widget's frame.
    std::vector<DrawItem> placed = found->second;
    for (auto& item : placed) item.model = toScreen * item.model;
    glClear(GL_DEPTH_BUFFER_BIT);  // the table's depth must not cut into a panel
    // One unit is one pixel with the origin at the bottom left. Meshes may reach 4000 pixels
    // toward or away from the viewer before they are clipped.
    const Mat4 projection = glm::orthoLH_NO(0.0f, screen.x, 0.0f, screen.y, -4000.0f, 4000.0f);
    // The eye is placed far in front of the widget, so the view direction hardly changes across a
    // mesh and highlights look the same wherever the panel sits.
    drawMeshes(placed, projection, Vec3(centre, -8000.0f), false);
    return true;
}

// ---- [shadows]

// Fits the key light's view to what casts or receives shadows inside the camera's view, so
// that the map's texels are spent where they are seen.
bool GlRenderer::drawShadows(const std::vector<DrawItem>& items, const Camera& camera) {
    Bounds world;
    for (const auto& item : items) {
        const Vec3& half = item.half;
        for (int c = 0; c < 8; ++c)
            world.add(Vec3(item.model * Vec4((c & 1) ? half.x : -half.x, (c & 2) ? half.y : -half.y, (c & 4) ? half.z : -half.z, 1)));
    }
    if (world.empty()) return false;
    // Made when shadows are first drawn (the menu casts none), about as fine as the scene.
    if (!ensureShadowMap(options_.shadowMapSize > 0 ? options_.shadowMapSize : shadowSizeFor(width_, height_))) return false;
    const Vec3 centre = (world.lo + world.hi) * 0.5f;
    const float reach = glm::length(world.hi - world.lo) + 1.0f;
    const Mat4 lightView = glm::lookAtLH(centre + kKeyDirection * reach, centre, Vec3(0, 1, 0));

    Bounds scene, seen;
    for (int c = 0; c < 8; ++c)
        scene.add(Vec3(lightView * Vec4((c & 1) ? world.hi.x : world.lo.x, (c & 2) ? world.hi.y : world.lo.y,
                                        (c & 4) ? world.hi.z : world.lo.z, 1)));
    const Mat4 toWorld = glm::inverse(camera.projection() * camera.view());
    for (int c = 0; c < 8; ++c) {
        Vec4 p = toWorld * Vec4((c & 1) ? 1 : -1, (c & 2) ? 1 : -1, (c & 4) ? 1 : -1, 1);
        seen.add(Vec3(lightView * (p / p.w)));
    }
    const Vec2 lo = glm::max(Vec2(scene.lo), Vec2(seen.lo)), hi = glm::min(Vec2(scene.hi), Vec2(seen.hi));
    if (lo.x >= hi.x || lo.y >= hi.y) return false;
    const Mat4 lightProjection = glm::orthoLH_NO(lo.x, hi.x, lo.y, hi.y, scene.lo.z - 1.0f, scene.hi.z + 1.0f);
    const Mat4 lightViewProjection = lightProjection * lightView;
    const float texel = std::max(hi.x - lo.x, hi.y - lo.y) / float(shadowSize_);
    std::vector<const DrawItem*> casters;
    for (const auto& item : items)
        if (item.renderer->castShadow && item.renderer->color.a >= 0.5f) casters.push_back(&item);
    // A resting pile casts the shadows it cast a moment ago: the map is drawn again only once
    // something moved by a part of its texel (objects at rest still tremble a little).
    if (shadowMapStill(casters, lightViewProjection, texel)) return true;
    lightViewProjection_ = lightViewProjection;
    shadowTexelWorld_ = texel;
    shadowCasters_.clear();
    for (const DrawItem* item : casters) shadowCasters_.push_back({item->mesh, item->model, item->half});
    shadowMapDrawn_ = true;

    if (!shadowProgram_.buildOnce("shadow", kShadowVertex, kShadowFragment)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);  // thin shapes cast from both sides
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    shadowProgram_.use();
    shadowProgram_.set("uLightViewProjection", lightViewProjection_);
    if (options_.instancing) {
        drawShadowBatch(casters);
    } else {
        upload(casters);
        drawRuns(casters, 0, false, false);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    return true;
}

// Whether the map drawn last still shows `casters` under this light: the same meshes, and no
// corner of any of them (nor of the light's view) moved by more than a quarter of a texel.
bool GlRenderer::shadowMapStill(const std::vector<const DrawItem*>& casters, const Mat4& lightViewProjection,
                                float texel) const {
    if (!shadowMapDrawn_ || casters.size() != shadowCasters_.size()) return false;
    const float allowed = 0.25f * shadowTexelWorld_;
    if (std::abs(texel - shadowTexelWorld_) > 0.01f * shadowTexelWorld_) return false;
    // The light's view: a quarter texel is 0.5 / size of its 2-unit clip span, and an entry's
    // change moves a point by as much times its coordinates (the table is within ten units).
    const float entryAllowed = 0.5f / float(shadowSize_) / 10.0f;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(lightViewProjection[c][r] - lightViewProjection_[c][r]) > entryAllowed) return false;
    for (std::size_t i = 0; i < casters.size(); ++i) {
        const DrawItem& now = *casters[i];
        const Caster& then = shadowCasters_[i];
        if (now.mesh != then.mesh || now.half != then.half) return false;
        // How far a corner can have moved: the shift plus each axis's turn at its half extent.
        float moved = glm::length(Vec3(now.model[3] - then.model[3]));
        for (int axis = 0; axis < 3; ++axis)
            moved += glm::length(Vec3(now.model[axis] - then.model[axis])) * now.half[axis];
        if (moved > allowed) return false;
    }
    return true;
}

// Every caster in one draw: depth needs only positions, so they are placed in the world here
// and drawn as one mesh. The indices are made again only when the casters' meshes change.
void GlRenderer::drawShadowBatch(const std::vector<const DrawItem*>& casters) {
    std::vector<const GpuMesh*> meshes;
    meshes.reserve(casters.size());
    for (const DrawItem* item : casters) meshes.push_back(item->mesh);
    const bool sameMeshes = meshes == batchMeshes_;
    batchPositions_.clear();
    if (!sameMeshes) batchIndices_.clear();
    for (const DrawItem* item : casters) {
        // Each mesh's indices count from its own first vertex, so they are shifted by the vertices
        // already placed: after a mesh of 24 vertices, the next one's index 0 becomes 24.
        const auto base = static_cast<std::uint32_t>(batchPositions_.size());
        for (const Vec3& p : item->mesh->positions) batchPositions_.push_back(Vec3(item->model * Vec4(p, 1.0f)));
        if (!sameMeshes)
            for (const std::uint32_t i : item->mesh->indices) batchIndices_.push_back(base + i);
    }
    if (batchIndices_.empty()) return;
    glBindVertexArray(batchVao_);
    glBindBuffer(GL_ARRAY_BUFFER, batchVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batchPositions_.size() * sizeof(Vec3)), batchPositions_.data(), GL_STREAM_DRAW);
    if (!sameMeshes) {
        // Goes to the batch's own index buffer, which binding batchVao_ above selected.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(batchIndices_.size() * sizeof(std::uint32_t)), batchIndices_.data(),
                     GL_DYNAMIC_DRAW);
        batchMeshes_ = std::move(meshes);
    }
    // The model matrix, an attribute without an array here, stays the identity.
    for (GLuint c = 0; c < 4; ++c)
        glVertexAttrib4f(kInstanceFirstLocation + c, c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f, c == 3 ? 1.0f : 0.0f);
    glDrawElements(GL_TRIANGLES, GLsizei(batchIndices_.size()), GL_UNSIGNED_INT, nullptr);
    gl::counted((long long)(batchIndices_.size() / 3));
    glBindVertexArray(0);
}

// ---- [scene]

void GlRenderer::drawBackground(const Vec4& colour) {
    const Vec3 c(colour);
    // Turning the depth test off also stops depth writes, so the background leaves the cleared
    // depth for the meshes.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    backgroundProgram_.use();
    // The top is the camera's colour moved 35% toward white, the bottom the same colour 8% darker.
    backgroundProgram_.set("uTop", glm::mix(c, Vec3(1.0f), 0.35f));
    backgroundProgram_.set("uBottom", c * 0.92f);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl::counted(1);
    glBindVertexArray(0);
}

void GlRenderer::drawMeshes(const std::vector<DrawItem>& items, const Mat4& viewProjection, const Vec3& eye,
                            bool shadows) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);

    if (!meshProgram_.buildOnce("mesh", kMeshVertex, kMeshFragment)) return;
    // A panel's models are drawn without shadows, maybe before any were: a small map stands in.
    if (!shadowMap_) {
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        ensureShadowMap(16);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    }
    meshProgram_.use();
    meshProgram_.set("uViewProjection", viewProjection);
    meshProgram_.set("uEye", eye);
    meshProgram_.set("uKeyDirection", kKeyDirection);
    meshProgram_.set("uKeyColor", Vec3(1.0f, 0.92f, 0.80f) * 0.82f);
    meshProgram_.set("uFillDirection", kFillDirection);
    meshProgram_.set("uFillColor", Vec3(0.50f, 0.62f, 1.0f) * 0.20f);
    meshProgram_.set("uSkyColor", Vec3(0.66f, 0.76f, 1.0f) * 0.50f);
    meshProgram_.set("uGroundColor", Vec3(0.50f, 0.42f, 0.36f) * 0.30f);
    meshProgram_.set("uShadows", shadows ? 1 : 0);
    meshProgram_.set("uLightViewProjection", lightViewProjection_);
    meshProgram_.set("uShadowMap", 0);
    // About five centimetres of penumbra, whatever the table size.
    const float radiusTexels = std::clamp(0.05f / std::max(shadowTexelWorld_, 1e-5f), 1.5f, 4.0f);
    meshProgram_.set("uShadowRadius", radiusTexels / float(shadowSize_));
    // Pushed out past the filter's reach, so that curved sides do not shadow themselves.
    meshProgram_.set("uNormalOffset", shadowTexelWorld_ * (radiusTexels + 1.5f));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowMap_);

    // Opaque first, by mesh; see-through ones after, far to near, over them without writing depth.
    std::vector<const DrawItem*> opaque, clear;
    for (const auto& item : items) (item.renderer->color.a < 0.999f ? clear : opaque).push_back(&item);
    if (options_.instancing)
        std::stable_sort(opaque.begin(), opaque.end(), [](const DrawItem* a, const DrawItem* b) { return a->mesh < b->mesh; });
    std::sort(clear.begin(), clear.end(), [&](const DrawItem* a, const DrawItem* b) {
        return glm::distance(Vec3(a->model[3]), eye) > glm::distance(Vec3(b->model[3]), eye);
    });
    std::vector<const DrawItem*> all = opaque;
    all.insert(all.end(), clear.begin(), clear.end());
    upload(all);
    drawRuns(opaque, 0, options_.instancing, true);
    if (!clear.empty()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        drawRuns(all, opaque.size(), false, true);  // in their order, one by one
        glDepthMask(GL_TRUE);
    }
    glFrontFace(GL_CCW);
}

// ---- [particles]

void GlRenderer::drawParticles(const Scene& scene, const Camera& camera) {
    std::vector<float> vertices;
    const Mat4 view = camera.view();
    const Vec3 right(view[0][0], view[1][0], view[2][0]);
    const Vec3 up(view[0][1], view[1][1], view[2][1]);
    for (const ParticleBurst* burst : scene.findObjectsOfType<ParticleBurst>()) {
        if (!burst->enabled()) continue;
        const float shape = burst->shape == ParticleShape::Circle ? 1.0f : 0.0f;
        for (const auto& p : burst->particles()) {
            const float fade = p.fade();
            const float half = p.size * 0.5f * (0.35f + 0.65f * fade);
            const Vec4 colour(glm::min(Vec3(burst->color) * p.brightness, Vec3(1.0f)), burst->color.a * std::min(1.0f, fade * 1.6f));
            const float c = std::cos(p.angle), s = std::sin(p.angle);
            const Vec3 axisX = (right * c + up * s) * half, axisY = (up * c - right * s) * half;
            const Vec2 corners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
            for (const Vec2& k : corners) {
                const Vec3 at = p.position + axisX * k.x + axisY * k.y;
                vertices.insert(vertices.end(), {at.x, at.y, at.z, k.x, k.y, shape, colour.r, colour.g, colour.b, colour.a});
            }
        }
    }
    if (vertices.empty()) return;
    if (!particleProgram_.buildOnce("particles", kParticleVertex, kParticleFragment)) return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    particleProgram_.use();
    particleProgram_.set("uViewProjection", camera.projection() * view);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 10));
    gl::counted((long long)(vertices.size() / 30));
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

// ---- [present]

// The multisampled scene into the texture it is shown from (drawn there already without).
void GlRenderer::resolve(int width, int height) {
    if (resolveFbo_ == msaaFbo_) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void GlRenderer::present(GLuint image, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    presentProgram_.use();
    presentProgram_.set("uImage", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, image);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gl::counted(1);
    glBindVertexArray(0);
}

bool GlRenderer::screenshot(const std::string& pngPath) {
    if (!drewFrame_) {
        spdlog::error("screenshot {}: nothing has been drawn yet", pngPath);
        return false;
    }
    // The last frame as shown: the window or the UI's full-size target when the scene was drawn coarser.
    const Vec2 window = window_.drawableSize();
    const int width = direct_ ? int(window.x) : scaled_ ? uiWidth_ : width_;
    const int height = direct_ ? int(window.y) : scaled_ ? uiHeight_ : height_;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, direct_ ? 0 : scaled_ ? uiFbo_ : resolveFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows run bottom to top, PNG rows top to bottom.
    std::vector<std::uint8_t> flipped(pixels.size());
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) std::copy_n(pixels.data() + std::size_t(height - 1 - y) * row, row, flipped.data() + std::size_t(y) * row);
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;

    std::error_code ignored, error;
    if (const auto dir = std::filesystem::path(pngPath).parent_path(); !dir.empty()) std::filesystem::create_directories(dir, ignored);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(flipped.data(), width, height, 32, int(row), SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        spdlog::error("screenshot {}: {}", pngPath, SDL_GetError());
        return false;
    }
    // Written under a temporary name first, so that a reader never sees half a picture.
    const std::string partial = pngPath + ".part";
    const bool saved = IMG_SavePNG(surface, partial.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (saved) std::filesystem::rename(partial, pngPath, error);
    if (!saved || error) {
        spdlog::error("screenshot {} not written: {}", pngPath, saved ? error.message() : IMG_GetError());
        std::filesystem::remove(partial, ignored);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Renderer> makeGlRenderer(Window& window, const RenderOptions& options) {
    auto renderer = std::make_unique<GlRenderer>(window, options);
    // On failure the unique_ptr destroys the half-made renderer, which frees its GL objects.
    // Callers must check for null.
    if (!renderer->init()) {
        spdlog::error("the GL renderer cannot start in this context");
        return nullptr;
    }
    return renderer;
}

} // namespace pp
