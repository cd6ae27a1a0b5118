#include "stb_vorbis_heap.h"

#include <stdint.h>
#include <stdlib.h>

/* The scope of the open in progress on this thread, or null. Per thread, so
 * that streams opened on different threads need no lock. */
static _Thread_local qx_stb_heap_scope* current_scope;

static qx_stb_block* header_of(void* pointer) { return (qx_stb_block*)pointer - 1; }

static void link_alone(qx_stb_block* block) { block->prev = block->next = block; }

static void link_into(qx_stb_block* block, qx_stb_heap_scope* scope) {
    qx_stb_block* sentinel = &scope->blocks;
    block->prev = sentinel->prev;
    block->next = sentinel;
    sentinel->prev->next = block;
    sentinel->prev = block;
}

static void link_new(qx_stb_block* block) {
    if (current_scope)
        link_into(block, current_scope);
    else
        link_alone(block);
}

static void unlink(qx_stb_block* block) {
    block->prev->next = block->next;
    block->next->prev = block->prev;
}

void* qx_stb_malloc(size_t size) {
    qx_stb_block* block;
    if (size > SIZE_MAX - sizeof(qx_stb_block)) return NULL;
    block = (qx_stb_block*)malloc(sizeof(qx_stb_block) + size);
    if (!block) return NULL;
    link_new(block);
    return block + 1;
}

void* qx_stb_realloc(void* pointer, size_t size) {
    qx_stb_block* block;
    qx_stb_block* moved;
    int in_scope;
    if (!pointer) return qx_stb_malloc(size);
    if (size > SIZE_MAX - sizeof(qx_stb_block)) return NULL;
    block = header_of(pointer);
    /* A block in a scope links to its neighbours or the sentinel, never to
     * itself; a scope exists only while its open runs on this thread. */
    in_scope = block->next != block;
    unlink(block);
    moved = (qx_stb_block*)realloc(block, sizeof(qx_stb_block) + size);
    /* On failure the old block is still allocated and goes back where it was. */
    if (in_scope)
        link_into(moved ? moved : block, current_scope);
    else
        link_alone(moved ? moved : block);
    return moved ? moved + 1 : NULL;
}

void qx_stb_free(void* pointer) {
    qx_stb_block* block;
    if (!pointer) return;
    block = header_of(pointer);
    unlink(block);
    free(block);
}

void qx_stb_heap_begin(qx_stb_heap_scope* scope) {
    link_alone(&scope->blocks);
    current_scope = scope;
}

/* Ends the scope: each of its blocks is unlinked (kept by its new owner) or freed. */
static void end_scope(qx_stb_heap_scope* scope, int free_blocks) {
    qx_stb_block* sentinel = &scope->blocks;
    qx_stb_block* block = sentinel->next;
    current_scope = NULL;
    while (block != sentinel) {
        qx_stb_block* next = block->next;
        if (free_blocks) {
            free(block);
        } else {
            link_alone(block);
        }
        block = next;
    }
    link_alone(sentinel);
}

void qx_stb_heap_keep(qx_stb_heap_scope* scope) { end_scope(scope, 0); }

void qx_stb_heap_free_all(qx_stb_heap_scope* scope) { end_scope(scope, 1); }
