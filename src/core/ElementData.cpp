#include "core/ElementData.h"

// Out of line so that the class's virtual table has one home.
ElementData::~ElementData() = default;
