#pragma once
// qx::bullet::DebugDraw: the physics system's Bullet debug drawer. While
// Bullet draws the world it turns lines, contact points and 3-D texts into
// records of its graphic engine; Flush hands them to the render worker.
//
// Every draw goes to the render system given to the constructor. The queued
// draw calls hold the engine by a plain pointer: the host releases the
// physics system (which owns the drawer) only once the last of them has run.
#include <LinearMath/btIDebugDraw.h>

#include "foundation/types.h"
#include "render/simple_graphic_engine.h"

namespace qx::render {
class RenderSystem;
}

namespace qx::bullet {

class DebugDraw : public btIDebugDraw {
public:
    // Segment half-length of a contact point's cross.
    static constexpr f32 contact_half_length = 0.25f;
    // Alpha of every recorded line: Bullet's colours carry none.
    static constexpr f32 line_alpha = 0.5f;

    explicit DebugDraw(render::RenderSystem* render_system);
    ~DebugDraw() override;

    using btIDebugDraw::drawLine;  // the two-colour form stays Bullet's
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    // A cross of three segments through the point, along x, y and z, each
    // through drawLine; the normal, distance and lifetime are not used.
    void drawContactPoint(const btVector3& point_on_b, const btVector3& normal_on_b,
                          btScalar distance, int life_time, const btVector3& color) override;
    void reportErrorWarning(const char* text) override;
    // White text in the render system's default font of this moment; nothing
    // while it has none.
    void draw3dText(const btVector3& location, const char* text) override;
    void setDebugMode(int mode) override;
    int getDebugMode() const override;

    // Queues the drawing of everything recorded on the render worker. The
    // renderer's world matrix is left to the queued call.
    void Flush();

    render::RenderSystem* render_system;  // not owned
    render::SimpleGraphicEngine engine;
    i32 debug_mode = 0;
};

}  // namespace qx::bullet
