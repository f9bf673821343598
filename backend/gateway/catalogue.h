#pragma once
// The tables, columns and functions of the exposed schemas, read from the
// database's own catalogue at start. Every name in a REST request is looked
// up here before it reaches SQL.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/pg.h"

namespace sm::gateway {

struct Column {
  std::string name;
  Oid type = 0;
  bool inPrimaryKey = false;
};

struct Table {
  std::string schema;
  std::string name;
  std::vector<Column> columns;  // in table order

  const Column* column(std::string_view name) const;
  std::vector<std::string> primaryKey() const;
};

struct FunctionArg {
  std::string name;
  Oid type = 0;
  bool optional = false;  // has a default
};

struct Function {
  std::string schema;
  std::string name;
  std::vector<FunctionArg> args;
  bool returnsVoid = false;
  bool returnsSet = false;
  bool isVolatile = true;
};

// A role's own settings (name, value), as ALTER ROLE … SET gave them.
using RoleSettings = std::vector<std::pair<std::string, std::string>>;

class Catalogue {
 public:
  static Catalogue load(PgConnection& conn, const std::vector<std::string>& schemas);

  const std::vector<std::string>& schemas() const { return schemas_; }
  bool exposes(std::string_view schema) const;
  const Table* table(std::string_view schema, std::string_view name) const;
  // The overloads of a function in a schema; empty when there is none.
  std::vector<const Function*> functions(std::string_view schema, std::string_view name) const;
  const RoleSettings& roleSettings(const std::string& role) const;

  // For tests and tools that build a catalogue by hand.
  void addTable(Table table);
  void addFunction(Function function);
  void setSchemas(std::vector<std::string> schemas) { schemas_ = std::move(schemas); }

 private:
  std::vector<std::string> schemas_;
  std::map<std::string, Table, std::less<>> tables_;  // key: schema + "." + name
  std::multimap<std::string, Function, std::less<>> functions_;
  std::map<std::string, RoleSettings> roleSettings_;
};

}  // namespace sm::gateway
