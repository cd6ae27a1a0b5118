#pragma once
/* The heap stb_vorbis allocates from inside chimewell: malloc, realloc and
 * free with a small header on every block, so that the blocks of an open in
 * progress can be told apart from all others.
 *
 * stb_vorbis 1.22 loses blocks when it refuses a damaged setup header (a
 * sparse codebook's temporary lengths, among others): nothing of stb points
 * at them any more once the open has failed. An open runs inside a scope;
 * every block allocated on that thread while the scope is active and not
 * freed before it ends is linked to the scope. A failed open frees those
 * blocks; a successful one hands them to the decoder, which frees them on
 * close as usual. Blocks of other threads and of earlier opens are never
 * touched. Used by stb_vorbis_build.c only (C11). */
#include <stddef.h>

/* The header in front of every block. _Alignas keeps the block behind it at
 * malloc's alignment. A block that belongs to no scope links to itself. */
typedef struct qx_stb_block {
    _Alignas(max_align_t) struct qx_stb_block* prev;
    struct qx_stb_block* next;
} qx_stb_block;

/* The blocks of one open, linked behind this sentinel. */
typedef struct qx_stb_heap_scope {
    qx_stb_block blocks;
} qx_stb_heap_scope;

void* qx_stb_malloc(size_t size);
void* qx_stb_realloc(void* pointer, size_t size);
void qx_stb_free(void* pointer); /* null is accepted and ignored */

/* Starts tracking this thread's new blocks in scope. Scopes do not nest. */
void qx_stb_heap_begin(qx_stb_heap_scope* scope);
/* Ends the scope; its blocks stay allocated and belong to no scope again. */
void qx_stb_heap_keep(qx_stb_heap_scope* scope);
/* Ends the scope and frees every block still linked to it. */
void qx_stb_heap_free_all(qx_stb_heap_scope* scope);
