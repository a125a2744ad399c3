// A chooser for the lookup procedures' tests: it answers the row it was
// given and keeps every choice it was asked.
#pragma once

#include <vector>

#include "VehicleChoice.h"

class TRecordingChooser : public TVehicleChooser {
public:
    explicit TRecordingChooser(int answer = 0) : m_answer(answer) {}
    int Choose(const TChoiceTable& table) override {
        Asked.push_back(table);
        return m_answer;
    }
    std::vector<TChoiceTable> Asked;

private:
    int m_answer;
};
