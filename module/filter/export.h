// Marks the module's entry points; every other symbol is hidden.
#pragma once

#define EMF_EXPORT extern "C" __attribute__((visibility("default")))
