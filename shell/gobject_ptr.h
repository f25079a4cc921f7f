#pragma once

#include <glib-object.h>

#include <memory>

namespace talvorin {

// Owning pointer for a GObject reference.
struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object someone else owns.
template<typename T>
GObjectPtr<T> ref_object(T* object)
{
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}
