/*
 * Records what Bullet draws in a graphic engine and later queues the whole record for rendering.
 * Contact points are split into plain lines, so they take the same path and alpha as other lines,
 * while texts are recorded separately. Flush belongs after Bullet's drawing calls, since it
 * submits what they have recorded.
 */
#include "plugins/physics/debug_draw.h"

#include "render/render_system.h"

namespace qx::bullet {

DebugDraw::DebugDraw(render::RenderSystem* render_system) : render_system(render_system) {}

DebugDraw::~DebugDraw() = default;

void DebugDraw::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
    const Color c(color.x(), color.y(), color.z(), line_alpha);
    engine.AddLine(from.x(), from.y(), from.z(), to.x(), to.y(), to.z(), &c, &c);
}

void DebugDraw::drawContactPoint(const btVector3& p, const btVector3&, btScalar, int,
                                 const btVector3& color) {
    // A point at x = 2 gets an x segment from 1.75 to 2.25.
    const f32 h = contact_half_length;
    drawLine(btVector3(p.x() - h, p.y(), p.z()), btVector3(p.x() + h, p.y(), p.z()), color);
    drawLine(btVector3(p.x(), p.y() - h, p.z()), btVector3(p.x(), p.y() + h, p.z()), color);
    drawLine(btVector3(p.x(), p.y(), p.z() - h), btVector3(p.x(), p.y(), p.z() + h), color);
}

// Bullet declares this pure virtual, so the class needs a body even though the message is dropped.
void DebugDraw::reportErrorWarning(const char*) {}

void DebugDraw::draw3dText(const btVector3& location, const char* text) {
    render::RasterFont* font = render_system->default_font;
    if (!font) return;  // such a text could never be drawn
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    engine.AddText(location.x(), location.y(), location.z(), text, &white, font, 1.0f);
}

void DebugDraw::setDebugMode(int mode) { debug_mode = mode; }

int DebugDraw::getDebugMode() const { return debug_mode; }

void DebugDraw::Flush() { engine.Render(render_system); }

}  // namespace qx::bullet
