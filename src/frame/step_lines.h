// Helpers that more than one body can use report their own steps, not a
// body's lines: a helper gives back nothing when all its steps ran, else
// which of its steps failed, with the exception set, and each body that
// calls it maps that step to its own line with a table checked when it is
// compiled.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace pdfm {

// What such a helper gives back. Step is an enum class whose enumerators
// count from 0 in the order of the helper's steps, the last one also named
// `last`.
template <typename Step>
using Failed = std::optional<Step>;

// What a helper gives back when all its steps ran.
inline constexpr std::nullopt_t completed = std::nullopt;

namespace detail {
// Reached only while the compiler makes a table that leaves a step out or
// lists them out of order, which makes that a compile error.
void every_step_needs_its_line_in_the_order_of_the_steps() noexcept;
}  // namespace detail

template <typename Step, typename Line>
struct StepAt {
    Step step;
    Line line;
};

// A body's line for each step of one helper.
template <typename Step, typename Line>
class StepLines {
public:
    static constexpr std::size_t count = static_cast<std::size_t>(Step::last) + 1;

    consteval StepLines(std::initializer_list<StepAt<Step, Line>> entries) {
        if (entries.size() != count) detail::every_step_needs_its_line_in_the_order_of_the_steps();
        std::size_t k = 0;
        for (const StepAt<Step, Line>& entry : entries) {
            if (static_cast<std::size_t>(entry.step) != k)
                detail::every_step_needs_its_line_in_the_order_of_the_steps();
            lines_[k++] = entry.line;
        }
    }

    constexpr Line operator[](Step step) const noexcept { return lines_[static_cast<std::size_t>(step)]; }

private:
    Line lines_[count] = {};
};

}  // namespace pdfm
