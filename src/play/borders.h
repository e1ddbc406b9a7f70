// The four edge components of the play area. When a pile object first touches an edge they
// record where it was stopped and where the pointer was, so the drag can hold it there.
#pragma once

#include "platform/engine/component.h"

namespace pairpile {

class LeftBorder : public pp::ComponentOf<LeftBorder> {
public:
    void onCollisionEnter(pp::Object& other) override;
};

class RightBorder : public pp::ComponentOf<RightBorder> {
public:
    void onCollisionEnter(pp::Object& other) override;
};

class TopBorder : public pp::ComponentOf<TopBorder> {
public:
    void onCollisionEnter(pp::Object& other) override;
};

class BottomBorder : public pp::ComponentOf<BottomBorder> {
public:
    void onCollisionEnter(pp::Object& other) override;
};

} // namespace pairpile
