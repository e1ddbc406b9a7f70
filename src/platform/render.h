// Drawing: the main camera, mesh renderers and the renderer back end (OpenGL, or the null one
// for headless runs). Meshes are generated from a shape name and a size.
#pragma once

#include "platform/engine/component.h"
#include "platform/math.h"

#include <memory>
#include <optional>
#include <string>

namespace pp {

class Scene;

// Which generated mesh to draw: "box", "roundedBox", "sphere", "capsule", "cylinder", "cone",
// "torus", "star", "heart", or "model" with a glTF path. `size` is the full extent of the
// mesh before the object's scale; `detail` is shape-specific (corner radius, ring thickness).
struct MeshDesc {
    std::string shape = "box";
    Vec3 size{1.0f};
    float detail = 0.0f;
    std::string model;
};

// A mesh on an object under a UI widget (a model shown in a panel slot) is drawn with the UI,
// right after that widget: one unit is one reference pixel from the widget's centre, -z toward
// the viewer, and the table's depth does not cut into it.
class MeshRenderer : public ComponentOf<MeshRenderer> {
public:
    MeshRenderer() = default;
    MeshRenderer(MeshDesc mesh, Vec4 color) : mesh(std::move(mesh)), color(color) {}

    MeshDesc mesh;
    Vec4 color{1.0f};
    float gloss = 0.5f;       // 0 matte, 1 shiny
    bool castShadow = true;
    bool receiveShadow = true;
};

// A perspective camera looking along its local +z, with +x to the right of the screen and +y
// up. Screen points are pixels from the bottom-left corner.
class Camera : public ComponentOf<Camera> {
public:
    float fieldOfView = 60.0f;   // vertical, degrees
    float nearClip = 0.3f;
    float farClip = 100.0f;
    Vec4 background{0.55f, 0.78f, 0.95f, 1.0f};

    Mat4 view() const;
    Mat4 projection() const;
    // Pixels (x, y) plus the depth along the view direction.
    Vec3 worldToScreen(const Vec3& world) const;
    // The world point at pixel (x, y) and the given depth along the view direction.
    Vec3 screenToWorld(const Vec3& screen) const;
    // Where the ray through pixel (x, y) meets the level plane at `height`; none when the
    // ray runs parallel to it or meets it behind the camera.
    std::optional<Vec3> screenToHeight(const Vec2& screen, float height) const;
    // A ray from the camera through pixel (x, y): origin and unit direction.
    void screenRay(const Vec2& screen, Vec3& origin, Vec3& direction) const;

    // The first active camera on an object tagged "MainCamera".
    static Camera* main(const Scene& scene);
};

// What drawing the last frame took, for benchmarks.
struct RenderStats {
    int drawCalls = 0;
    long long triangles = 0;
};

// Draws a scene's 3D objects then its UI, and can save the last frame as a PNG.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void render(Scene& scene) = 0;
    virtual bool screenshot(const std::string& pngPath) = 0;
    virtual RenderStats lastFrame() const { return {}; }
    // How finely the scene is drawn: a share of the window's sides (the UI is always drawn at
    // full size, its text sharp), and whether multisampling may be used where the renderer has
    // it. A renderer that draws nothing ignores it.
    virtual void setResolution(float scale, bool multisample) { (void)scale, (void)multisample; }
};

std::unique_ptr<Renderer> makeNullRenderer();

} // namespace pp
