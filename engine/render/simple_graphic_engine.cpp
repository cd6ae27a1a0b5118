/*
 * Turns line and text records into a list of batches on the recording side and plays that list
 * back through the render system on the render worker. AddLine and AddText get their target from
 * BatchFor, which extends the newest batch or appends one stamped with the engine's state. Render
 * posts DrawAndClear; Draw then applies each batch's state before its virtual Draw, and Clear
 * empties the list. Recording and playback share the batch list and the current-batch pointer, so
 * both work under the engine's lock.
 */
#include "render/simple_graphic_engine.h"

#include <new>

#include "foundation/platform/scoped_lock.h"
#include "foundation/stored_call.h"
#include "foundation/task_system.h"
#include "render/render_system.h"
#include "render/renderer.h"

namespace qx::render {

namespace {

// Only the initial reservation: 4 positions are 2 line segments, and longer batches grow by
// push_back.
constexpr u32 batch_capacity = 4;
constexpr Color white{1.0f, 1.0f, 1.0f, 1.0f};

// Renderer codes of the depth and blend tables.
constexpr u32 depth_less_equal = 1;
constexpr u32 depth_less = 2;
constexpr u32 blend_alpha = 1;
constexpr u32 blend_off = 2;

}  // namespace

// --- batches -------------------------------------------------------------------

SimpleGraphicEngine::LineBatch::LineBatch() {
    positions.reserve(batch_capacity);
    colors.reserve(batch_capacity);
}

void SimpleGraphicEngine::LineBatch::Draw(RenderSystem* render_system, Renderer*) {
    // Two positions make a segment, so 6 positions give a count of 3. With null indices the
    // vertices are taken in order.
    render_system->DrawLines(positions.size() / 2, positions.data(), colors.data(), nullptr,
                             nullptr, nullptr, 0);
}

SimpleGraphicEngine::TextBatch::TextBatch() { texts.reserve(batch_capacity); }

void SimpleGraphicEngine::TextBatch::Draw(RenderSystem* render_system, Renderer*) {
    for (const Data& record : texts) {
        if (!record.font) continue;
        // DrawText moves the pen; the record keeps its own position.
        Vector3 pen = record.position;
        Color color = record.color;
        record.font->DrawText(render_system, record.text.text(), &pen, &color, record.scale,
                              snap != 0, true);
    }
    // DrawText only collects quads. They are flushed here, before the next batch's ApplyState
    // could change the state they are drawn with.
    render_system->quad_batcher.Flush(render_system);
}

// --- engine --------------------------------------------------------------------

SimpleGraphicEngine::SimpleGraphicEngine() { lock.init(); }

SimpleGraphicEngine::~SimpleGraphicEngine() {
    // Clear takes the lock, so it has to run before the lock is destroyed.
    Clear();
    lock.destroy();
}

bool SimpleGraphicEngine::CanExtend(u32 kind) const {
    if (!current_batch || current_kind != kind) return false;
    // Only the two switch bits split batches: flags 3 and 7 both mask to 3 and share one batch.
    const u32 switches = state_switch0 | state_switch1;
    return current_batch->depth_mode == depth_mode && current_batch->blend_mode == blend_mode &&
           (current_batch->state_flags & switches) == (state_flags & switches);
}

// Only the newest batch is a candidate. Switching state and back again therefore starts a third
// batch, which keeps drawing in recording order. The callers' static_cast relies on current_kind
// matching the type created here.
SimpleGraphicEngine::Batch* SimpleGraphicEngine::BatchFor(u32 kind) {
    if (CanExtend(kind)) return current_batch;
    current_kind = kind;
    Batch* batch = kind == kind_lines ? static_cast<Batch*>(new (std::nothrow) LineBatch())
                                      : static_cast<Batch*>(new (std::nothrow) TextBatch());
    if (batch) {
        // The batch keeps its own copy of the state, so later changes to the engine's fields
        // affect only later records.
        batch->depth_mode = depth_mode;
        batch->blend_mode = blend_mode;
        batch->state_flags = state_flags;
        // The size tells whether push_back kept the batch; after a failure the pointer must not be
        // used.
        const u32 before = batches.size();
        batches.push_back(batch);  // deletes the batch when it cannot be kept
        if (batches.size() != before) {
            current_batch = batch;
            return batch;
        }
    }
    // Without memory for the batch, or without room to keep it, the record
    // is dropped.
    current_batch = nullptr;
    // With no current batch, the next record tries to create one again.
    current_kind = kind_none;
    return nullptr;
}

void SimpleGraphicEngine::AddLine(f32 from_x, f32 from_y, f32 from_z, f32 to_x, f32 to_y, f32 to_z,
                                  const Color* from_color, const Color* to_color) {
    // Held from choosing the batch to the last push_back, so the render worker cannot delete the
    // batch in between.
    scoped_lock held(lock);
    auto* batch = static_cast<LineBatch*>(BatchFor(kind_lines));
    if (!batch) return;
    batch->positions.push_back(Vector3(from_x, from_y, from_z));
    batch->positions.push_back(Vector3(to_x, to_y, to_z));
    batch->colors.push_back(*from_color);
    batch->colors.push_back(*to_color);
}

void SimpleGraphicEngine::AddText(f32 x, f32 y, f32 z, const char* text, const Color* color,
                                  RasterFont* font, f32 scale) {
    scoped_lock held(lock);
    auto* batch = static_cast<TextBatch*>(BatchFor(kind_texts));
    if (!batch) return;
    batch->snap = snap_text;
    TextBatch::Data record;
    record.font = font;
    record.position = Vector3(x, y, z);
    record.text = string(text);
    record.color = *color;
    record.scale = scale;
    batch->texts.push_back(record);
}

// Takes no lock itself. The posted call draws whatever is recorded when it runs, including records
// added after this returned; a second queued call may find the list empty.
void SimpleGraphicEngine::Render(RenderSystem* render_system) {
    const u8 worker = render_system->renderer->render_worker;
    using DrawCall = member_call1<void, SimpleGraphicEngine, RenderSystem*, RenderSystem*>;
    // The call makes its completion state; the task owns the call, and nobody
    // waits for it, so the returned reference goes at once.
    auto* call =
        new (std::nothrow) DrawCall(this, &SimpleGraphicEngine::DrawAndClear, render_system);
    // Without the call nothing is drawn now and the batches wait for the next
    // Render, as when the scheduler drops a posted call.
    if (!call) return;
    g_task_system->post_call(call, worker, 0);
}

void SimpleGraphicEngine::DrawAndClear(RenderSystem* render_system) {
    // Draw and Clear lock again inside this hold, which works only because the lock is re-entrant.
    scoped_lock held(lock);
    Draw(render_system);
    Clear();
}

// Translates the engine's mode numbers into the renderer's, which differ: depth_less is 2 in a
// batch but 1 in renderer_code. Unlisted values are valid too: depth mode 0, the default, turns
// the depth test off, and any blend mode other than 1 or 2 is additive.
void SimpleGraphicEngine::ApplyState(const Batch& batch, Renderer* renderer) const {
    if (batch.depth_mode == depth_less_equal) {
        renderer->EnableDepthTest(true);
        renderer->SetDepthFunction(renderer_code::depth_first, renderer_code::depth_less_equal);
    } else if (batch.depth_mode == depth_less) {
        renderer->EnableDepthTest(true);
        renderer->SetDepthFunction(renderer_code::depth_first, renderer_code::depth_less);
    } else {
        renderer->EnableDepthTest(false);
    }
    if (batch.blend_mode == blend_alpha) {
        renderer->EnableBlending(true);
        renderer->SetBlendFunction(renderer_code::blend_alpha);
    } else if (batch.blend_mode == blend_off) {
        renderer->EnableBlending(false);
    } else {
        renderer->EnableBlending(true);
        renderer->SetBlendFunction(renderer_code::blend_additive);
    }
    renderer->SetStateSwitch1((batch.state_flags & state_switch1) != 0);
    renderer->SetStateSwitch0((batch.state_flags & state_switch0) != 0);
}

void SimpleGraphicEngine::Draw(RenderSystem* render_system) {
    scoped_lock held(lock);
    Renderer* renderer = render_system->renderer;
    const Matrix4 saved_world = renderer->world_matrix;
    const Color saved_color = render_system->current_color;
    render_system->current_color = white;

    const u32 count = batches.size();
    for (u32 i = 0; i < count; ++i) {
        Batch* batch = batches[i];
        ApplyState(*batch, renderer);
        // Set anew for each batch, so none depends on the world matrix an earlier draw left.
        renderer->SetWorldMatrix(Matrix4());
        batch->Draw(render_system, renderer);
    }

    render_system->current_color = saved_color;
    // Restored through the setter rather than by assignment, so that the stored inverse matches
    // again.
    renderer->SetWorldMatrix(saved_world);
}

void SimpleGraphicEngine::Clear() {
    scoped_lock held(lock);
    current_kind = kind_none;
    // Reset along with the deletion, since CanExtend would otherwise read a deleted batch at the
    // next record.
    current_batch = nullptr;
    batches.clear(true);  // deletes each batch and marks its slot dead
}

}  // namespace qx::render
