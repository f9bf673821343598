/*
 * Reads the PostgreSQL system catalogs for the listed schemas: the columns of tables and views,
 * the functions callable by named arguments, and the settings stored per role. load runs all
 * queries on one connection and fills maps keyed by "schema.name". The function map keeps several
 * entries under one key, so overloads sit side by side and functions() returns them all. addTable
 * and addFunction fill the same maps directly.
 */
#include "gateway/catalogue.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace sm::gateway {

namespace {

// For example "public" and "items" give "public.items".
std::string key(std::string_view schema, std::string_view name) {
  std::string k(schema);
  k += '.';
  k += name;
  return k;
}

// relkind covers ordinary, partitioned and foreign tables, views and materialised views. attnum >
// 0 leaves out system columns, and the left join gives views false for the primary-key flag.
constexpr std::string_view kColumnsSql = R"sql(
select c.relname, a.attname, a.atttypid::int8,
       coalesce(a.attnum = any (i.indkey), false)
from pg_catalog.pg_class c
join pg_catalog.pg_namespace n on n.oid = c.relnamespace
join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
left join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary
where n.nspname = $1 and c.relkind in ('r', 'p', 'v', 'm', 'f')
order by c.relname, a.attnum
)sql";

// Functions whose arguments are all named input arguments.
constexpr std::string_view kFunctionsSql = R"sql(
select p.proname,
       coalesce(pg_catalog.array_to_json(p.proargnames), '[]')::text,
       pg_catalog.array_to_json(p.proargtypes::oid[]::int8[])::text,
       p.pronargdefaults,
       p.prorettype = 'pg_catalog.void'::pg_catalog.regtype,
       p.proretset,
       p.provolatile = 'v'
from pg_catalog.pg_proc p
join pg_catalog.pg_namespace n on n.oid = p.pronamespace
where n.nspname = $1 and p.prokind = 'f' and p.proargmodes is null
)sql";

// Settings given to a role with ALTER ROLE … SET (statement_timeout above
// all). They take effect at log-in only, and requests switch roles inside
// one log-in, so the REST side applies them itself on each switch.
constexpr std::string_view kRoleSettingsSql = R"sql(
select r.rolname, split_part(s.setting, '=', 1), substr(s.setting, strpos(s.setting, '=') + 1)
from pg_catalog.pg_db_role_setting d
join pg_catalog.pg_roles r on r.oid = d.setrole
cross join lateral pg_catalog.unnest(d.setconfig) as s(setting)
where d.setdatabase in (0, (select oid from pg_catalog.pg_database
                            where datname = pg_catalog.current_database()))
order by d.setdatabase
)sql";

}  // namespace

// Linear search by exact name, returning null when there is none.
const Column* Table::column(std::string_view name) const {
  for (const auto& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Names come in column order, because load keeps the attnum order of the query, not the order of
// the index keys.
std::vector<std::string> Table::primaryKey() const {
  std::vector<std::string> out;
  for (const auto& c : columns) {
    if (c.inPrimaryKey) out.push_back(c.name);
  }
  return out;
}

Catalogue Catalogue::load(PgConnection& conn, const std::vector<std::string>& schemas) {
  Catalogue catalogue;
  catalogue.schemas_ = schemas;
  for (const auto& schema : schemas) {
    PgResult columns = conn.exec(kColumnsSql, {{schema, kTextOid}});
    for (int r = 0; r < columns.rows(); ++r) {
      const std::string table = columns.text(r, 0);
      // A table's entry is created by its first row, and each later row only adds a column.
      auto [it, inserted] = catalogue.tables_.try_emplace(key(schema, table));
      if (inserted) {
        it->second.schema = schema;
        it->second.name = table;
      }
      it->second.columns.push_back(Column{columns.text(r, 1),
                                          static_cast<Oid>(std::stoul(columns.text(r, 2))),
                                          columns.boolean(r, 3)});
    }

    PgResult functions = conn.exec(kFunctionsSql, {{schema, kTextOid}});
    for (int r = 0; r < functions.rows(); ++r) {
      const auto names = nlohmann::json::parse(functions.text(r, 1));
      const auto types = nlohmann::json::parse(functions.text(r, 2));
      // For f(int4, text) with no names, `names` is [] and `types` has 2 entries, so the function
      // is skipped.
      if (names.size() != types.size()) continue;  // unnamed arguments: not callable by name
      Function f;
      f.schema = schema;
      f.name = functions.text(r, 0);
      const int defaults = std::stoi(functions.text(r, 3));
      for (std::size_t i = 0; i < names.size(); ++i) {
        // Defaults belong to the trailing arguments: with 3 arguments and 1 default, only index 2
        // passes (3 - 2 = 1 <= 1).
        f.args.push_back(FunctionArg{names[i].get<std::string>(), types[i].get<Oid>(),
                                     static_cast<int>(names.size() - i) <= defaults});
      }
      f.returnsVoid = functions.boolean(r, 4);
      f.returnsSet = functions.boolean(r, 5);
      f.isVolatile = functions.boolean(r, 6);
      // An argument given "" as its name cannot be passed by name either, so the whole function is
      // left out.
      if (std::any_of(f.args.begin(), f.args.end(), [](auto& a) { return a.name.empty(); })) {
        continue;
      }
      catalogue.functions_.emplace(key(schema, f.name), std::move(f));
    }
  }
  // Role settings are read once for the database, not per schema.
  PgResult settings = conn.exec(kRoleSettingsSql);
  for (int r = 0; r < settings.rows(); ++r) {
    auto& list = catalogue.roleSettings_[settings.text(r, 0)];
    // A database-specific setting comes after, and replaces, a general one.
    const std::string name = settings.text(r, 1);
    // A setting for a database comes after the general one in the query order, so removing the
    // earlier entry lets it win.
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.first == name; }),
               list.end());
    list.emplace_back(name, settings.text(r, 2));
  }
  return catalogue;
}

const RoleSettings& Catalogue::roleSettings(const std::string& role) const {
  // A role without settings gets this shared empty list, so the returned reference is always
  // valid.
  static const RoleSettings kNone;
  auto it = roleSettings_.find(role);
  return it == roleSettings_.end() ? kNone : it->second;
}

bool Catalogue::exposes(std::string_view schema) const {
  return std::find(schemas_.begin(), schemas_.end(), schema) != schemas_.end();
}

const Table* Catalogue::table(std::string_view schema, std::string_view name) const {
  auto it = tables_.find(key(schema, name));
  return it == tables_.end() ? nullptr : &it->second;
}

std::vector<const Function*> Catalogue::functions(std::string_view schema,
                                                  std::string_view name) const {
  std::vector<const Function*> out;
  auto [first, last] = functions_.equal_range(key(schema, name));
  for (auto it = first; it != last; ++it) out.push_back(&it->second);
  return out;
}

void Catalogue::addTable(Table table) {
  std::string k = key(table.schema, table.name);
  // A table with the same key replaces the old one, whereas addFunction adds an overload alongside
  // any existing ones.
  tables_[k] = std::move(table);
}

void Catalogue::addFunction(Function function) {
  std::string k = key(function.schema, function.name);
  functions_.emplace(std::move(k), std::move(function));
}

}  // namespace sm::gateway
