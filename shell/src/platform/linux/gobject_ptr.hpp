/*
 * Lets a unique_ptr own one GObject reference, which is dropped with g_object_unref on reset or
 * destruction; null is skipped.
 */
#pragma once

#include <memory>

#include <glib-object.h>

namespace tovra::platform {

// Owns one GObject reference.
struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) {
            g_object_unref(p);
        }
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

} // namespace tovra::platform
