// Records of the geometry subsystem: poly figures, shapes and arcs, paths.
#pragma once

#include "flow/record_binding.h"
#include "geometry/geometry.h"

namespace emf {

// Pairs the geometry record types with the handlers the record loop calls. The ten single-figure
// types share HandlePolyFigure, which derives figure kind and point width from recordType; a type
// added to that group needs its own case there, or it is drawn as a polyline. The two POLYDRAW
// forms share a handler in the same way. The four figure-list types have one each, because
// DrawFigureList is told kind and width by its caller.
inline constexpr RecordBinding kGeometryRecords[] = {
    {EMR_POLYBEZIER, HandlePolyFigure},
    {EMR_POLYGON, HandlePolyFigure},
    {EMR_POLYLINE, HandlePolyFigure},
    {EMR_POLYBEZIERTO, HandlePolyFigure},
    {EMR_POLYLINETO, HandlePolyFigure},
    {EMR_POLYPOLYLINE, HandlePolyPolyline},
    {EMR_POLYPOLYGON, HandlePolyPolygon},
    {EMR_POLYDRAW, HandlePolyDraw},
    {EMR_POLYBEZIER16, HandlePolyFigure},
    {EMR_POLYGON16, HandlePolyFigure},
    {EMR_POLYLINE16, HandlePolyFigure},
    {EMR_POLYBEZIERTO16, HandlePolyFigure},
    {EMR_POLYLINETO16, HandlePolyFigure},
    {EMR_POLYPOLYLINE16, HandlePolyPolyline16},
    {EMR_POLYPOLYGON16, HandlePolyPolygon16},
    {EMR_POLYDRAW16, HandlePolyDraw},
    {EMR_MOVETOEX, HandleMoveToEx},
    {EMR_ANGLEARC, HandleAngleArc},
    {EMR_ELLIPSE, HandleEllipse},
    {EMR_RECTANGLE, HandleRectangle},
    {EMR_ROUNDRECT, HandleRoundRect},
    {EMR_ARC, HandleArc},
    {EMR_CHORD, HandleChord},
    {EMR_PIE, HandlePie},
    {EMR_LINETO, HandleLineTo},
    {EMR_ARCTO, HandleArcTo},
    {EMR_BEGINPATH, HandleBeginPath},
    {EMR_ENDPATH, HandleEndPath},
    {EMR_CLOSEFIGURE, HandleCloseFigure},
    {EMR_FILLPATH, HandleFillPath},
    {EMR_STROKEANDFILLPATH, HandleStrokeAndFillPath},
    {EMR_STROKEPATH, HandleStrokePath},
    {EMR_SELECTCLIPPATH, HandleSelectClipPath},
    {EMR_ABORTPATH, HandleAbortPath},
};

} // namespace emf
