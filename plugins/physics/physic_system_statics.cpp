// The first of kinetra's module statics (module/kinetra_static_order.h):
// a shape cache pointer that nothing sets. Unloading destroys the cache with
// its two lists when there is one; there never is.
#include <memory>

#include "plugins/physics/module/kinetra_static_order.h"
#include "plugins/physics/shape_cache.h"

namespace qx::kinetra_statics {

QX_MODULE_STATIC(kinetra_static::shape_cache) std::unique_ptr<bullet::ShapeCache> shape_cache;

}  // namespace qx::kinetra_statics
