// Records of the geometry subsystem: poly figures, shapes and arcs, paths.
#pragma once

#include "flow/record_binding.h"

namespace emf {

inline constexpr RecordBinding kGeometryRecords[] = {
    {EMR_POLYBEZIER, nullptr},
    {EMR_POLYGON, nullptr},
    {EMR_POLYLINE, nullptr},
    {EMR_POLYBEZIERTO, nullptr},
    {EMR_POLYLINETO, nullptr},
    {EMR_POLYPOLYLINE, nullptr},
    {EMR_POLYPOLYGON, nullptr},
    {EMR_POLYDRAW, nullptr},
    {EMR_POLYBEZIER16, nullptr},
    {EMR_POLYGON16, nullptr},
    {EMR_POLYLINE16, nullptr},
    {EMR_POLYBEZIERTO16, nullptr},
    {EMR_POLYLINETO16, nullptr},
    {EMR_POLYPOLYLINE16, nullptr},
    {EMR_POLYPOLYGON16, nullptr},
    {EMR_POLYDRAW16, nullptr},
    {EMR_MOVETOEX, nullptr},
    {EMR_ANGLEARC, nullptr},
    {EMR_ELLIPSE, nullptr},
    {EMR_RECTANGLE, nullptr},
    {EMR_ROUNDRECT, nullptr},
    {EMR_ARC, nullptr},
    {EMR_CHORD, nullptr},
    {EMR_PIE, nullptr},
    {EMR_LINETO, nullptr},
    {EMR_ARCTO, nullptr},
    {EMR_BEGINPATH, nullptr},
    {EMR_ENDPATH, nullptr},
    {EMR_CLOSEFIGURE, nullptr},
    {EMR_FILLPATH, nullptr},
    {EMR_STROKEANDFILLPATH, nullptr},
    {EMR_STROKEPATH, nullptr},
    {EMR_SELECTCLIPPATH, nullptr},
    {EMR_ABORTPATH, nullptr},
};

} // namespace emf
