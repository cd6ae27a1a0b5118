#pragma once
// qx::render::SimpleGraphicEngine: debug geometry recorded on one thread and
// drawn later on the host's render worker. Lines and 3-D texts collect into
// batches; a new batch starts only when the kind of record or the engine's
// render state changes, so a frame of lines is one batch and one draw.
//
// Threads: records are made on the requesting thread; Render queues
// DrawAndClear pinned to the renderer's render worker and returns without
// waiting. The engine's re-entrant lock guards the batches; it is taken after
// the physics lock and before the log's locks, never the other way round.
// The queued call holds the engine by a plain pointer: its owner keeps the
// engine alive until that call has run.
#include "cstl/vector"
#include "foundation/math/vector.h"
#include "foundation/platform/critical_section.h"
#include "foundation/shared_object.h"
#include "foundation/string.h"
#include "foundation/types.h"
#include "render/raster_font.h"

namespace qx::render {

class RenderSystem;
class Renderer;

class SimpleGraphicEngine {
public:
    // Record kinds (2 is not used).
    enum : u32 { kind_none = 0, kind_lines = 1, kind_texts = 3 };
    // state_flags bits.
    enum : u32 { state_switch0 = 1u, state_switch1 = 2u };

    class Batch {
    public:
        virtual ~Batch() = default;
        // Draws the batch through the render system; the state is already set.
        virtual void Draw(RenderSystem* render_system, Renderer* renderer) = 0;

        u32 depth_mode = 0;
        u32 blend_mode = 1;
        u32 state_flags = state_switch0 | state_switch1;
    };

    class LineBatch final : public Batch {
    public:
        LineBatch();
        // One DrawLines of every segment; the render system splits what one
        // index range cannot hold.
        void Draw(RenderSystem* render_system, Renderer* renderer) override;

        vector<Vector3> positions;  // segment i: 2i from, 2i + 1 to
        vector<Color> colors;       // one per position
    };

    class TextBatch final : public Batch {
    public:
        // One recorded text. Copies add a font reference and copy the text.
        struct Data {
            shared_ptr<RasterFont> font;  // null: the record is not drawn
            Vector3 position;
            string text;
            Color color;
            f32 scale = 1.0f;
        };

        TextBatch();
        // Each text through its font, then one flush of the quad batcher.
        void Draw(RenderSystem* render_system, Renderer* renderer) override;

        vector<Data> texts;
        u8 snap = 1;
    };

    SimpleGraphicEngine();
    // Deletes every batch still recorded, then the lock.
    ~SimpleGraphicEngine();
    SimpleGraphicEngine(const SimpleGraphicEngine&) = delete;
    SimpleGraphicEngine& operator=(const SimpleGraphicEngine&) = delete;

    void AddLine(f32 from_x, f32 from_y, f32 from_z, f32 to_x, f32 to_y, f32 to_z,
                 const Color* from_color, const Color* to_color);
    // text is NUL-terminated UTF-8 and copied; the record holds a reference to font.
    void AddText(f32 x, f32 y, f32 z, const char* text, const Color* color, RasterFont* font,
                 f32 scale);

    // Queues DrawAndClear(render_system) on the renderer's render worker and
    // returns at once. Runs it here when the scheduler has no workers or this
    // thread is the render worker; a post the scheduler drops leaves the
    // batches for the next call.
    void Render(RenderSystem* render_system);
    // Draw, then Clear, inside one hold of the lock, so that nothing recorded
    // between the two is deleted undrawn.
    void DrawAndClear(RenderSystem* render_system);
    // Draws every batch in recording order, restoring the renderer's world
    // matrix and the render system's current colour afterwards.
    void Draw(RenderSystem* render_system);
    // Deletes every batch; the next record starts a new one.
    void Clear();

    critical_section lock;
    u32 depth_mode = 0;
    u32 blend_mode = 1;
    u32 state_flags = state_switch0 | state_switch1;
    Batch* current_batch = nullptr;  // the batch the next record may extend
    u32 current_kind = kind_none;
    auto_vector<Batch*> batches;
    u8 snap_text = 1;

private:
    // The current batch when it can take a record of this kind, else a new
    // batch of the engine's state, made current and appended. Lock held.
    Batch* BatchFor(u32 kind);
    bool CanExtend(u32 kind) const;
    void ApplyState(const Batch& batch, Renderer* renderer) const;
};

}  // namespace qx::render
