// The expression commands of the fast path, one row each: its letter, how
// the plan compiler takes its operands apart, whether constant operands
// make it a constant, what it reads besides its operands, and its runner in
// the typed walk (typed_commands.cpp). The plan compiler, the typed walk
// and names_read go through the row; a letter without a row is left to the
// text algorithm, which knows every command.
#ifndef KORVANT_EXPRESSIONS_COMMANDS_H_
#define KORVANT_EXPRESSIONS_COMMANDS_H_

#include <cstddef>
#include <cstdint>

namespace expr {

class TypedExpression;
struct TypedNode;
struct TypedScratch;
struct TypedEnv;
struct TypedValue;

/// How the operands follow the letter.
enum class CommandOperands : uint8_t {
  kNone,      ///< nothing may follow the letter ($L)
  kArgument,  ///< one argument, the rest of the text ($Q(x))
  kColumns,   ///< a start, then E and an end, or W and a width (node code 1)
};

/// When constant operands make the command a constant, computed as it is
/// compiled.
enum class CommandFold : uint8_t {
  kNever,        ///< it reads what changes from record to record
  kAlways,
  kUnlessField,  ///< not for a character field, whose content it evaluates
};

/// What the command reads besides its operands.
enum class CommandReads : uint8_t {
  kOperands,  ///< nothing: the same operands give the same value
  kRecord,    ///< the record or its counters, which a worker has for its own groups
  kRun,       ///< run-wide state a worker does not hold: the passes stay on one thread
};

struct CommandRow {
  char letter;  ///< in capitals
  CommandOperands operands;
  CommandFold fold;
  CommandReads reads;
  /// The value of the node from its operands; false: give up, nothing changed.
  bool (*run)(const TypedExpression&, TypedScratch&, const TypedNode&, const TypedEnv&,
              TypedValue&);
};

/// The row of command letter `letter` (in capitals), or nullptr.
const CommandRow* commandRow(char letter);

/// Every row, in the order of their letters; `count` gets their number.
const CommandRow* commandRows(size_t& count);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_COMMANDS_H_
