#include "SqlAst.h"
#include "SqlError.h"
#include "SqlLexer.h"
#include "Text.h"

#include <cmath>
#include <cstdlib>

namespace standin {

namespace {

class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::vector<Statement> batch() {
        std::vector<Statement> out;
        for (;;) {
            while (symbol(u";")) {
            }
            if (peek().kind == Token::Kind::End)
                break;
            out.push_back(statement());
        }
        return out;
    }

    std::vector<ParamDeclaration> declarations() {
        std::vector<ParamDeclaration> out;
        if (peek().kind == Token::Kind::End)
            return out;
        do {
            if (peek().kind != Token::Kind::Param)
                fail();
            ParamDeclaration d{next().text, {}, false};
            word(u"AS");
            d.type = columnType();
            if (word(u"OUTPUT") || word(u"OUT"))
                d.output = true;
            out.push_back(d);
        } while (symbol(u","));
        if (peek().kind != Token::Kind::End)
            fail();
        return out;
    }

  private:
    const Token& peek(std::size_t ahead = 0) const {
        return t_[std::min(p_ + ahead, t_.size() - 1)];
    }
    const Token& next() {
        const Token& t = peek();
        if (p_ < t_.size() - 1)
            ++p_;
        return t;
    }
    [[noreturn]] void fail() const {
        const Token& t = peek();
        if (t.kind == Token::Kind::End)
            throw errors::syntax(p_ > 0 ? t_[p_ - 1].raw : u"");
        throw errors::syntax(t.raw);
    }
    bool isWord(const Token& t, std::u16string_view w) const {
        return t.kind == Token::Kind::Word && equalsNoCase(t.text, w);
    }
    bool word(std::u16string_view w) {
        if (!isWord(peek(), w))
            return false;
        next();
        return true;
    }
    void expectWord(std::u16string_view w) {
        if (!word(w))
            fail();
    }
    bool symbol(std::u16string_view s) {
        if (peek().kind != Token::Kind::Symbol || peek().text != s)
            return false;
        next();
        return true;
    }
    void expectSymbol(std::u16string_view s) {
        if (!symbol(s))
            fail();
    }

    static bool reserved(const std::u16string& w) {
        static const char16_t* words[] = {
            u"SELECT", u"FROM",     u"WHERE", u"INSERT", u"UPDATE",  u"DELETE", u"SET",
            u"CREATE", u"DROP",     u"TABLE", u"VALUES", u"INTO",    u"USE",    u"BEGIN",
            u"COMMIT", u"ROLLBACK", u"NULL",  u"NOT",    u"PRIMARY", u"AS",     u"AND"};
        for (auto* r : words)
            if (equalsNoCase(w, r))
                return true;
        return false;
    }

    std::u16string identifier() {
        const Token& t = peek();
        if (t.kind == Token::Kind::Delimited ||
            (t.kind == Token::Kind::Word && !reserved(t.text))) {
            next();
            return t.text;
        }
        fail();
    }
    // [server.][database.][schema.]name.
    ObjectName objectName() {
        ObjectName name{{identifier()}};
        while (symbol(u".")) {
            if (peek().kind == Token::Kind::Symbol && peek().text == u".") {
                name.parts.emplace_back(); // db..table
                continue;
            }
            name.parts.push_back(identifier());
        }
        return name;
    }
    // A column, written alone or after its table: the last part names it.
    std::u16string columnName() { return objectName().name(); }

    Statement statement() {
        if (word(u"CREATE")) {
            if (word(u"SCHEMA"))
                return CreateSchema{identifier()};
            return createTable();
        }
        if (word(u"DROP"))
            return dropTable();
        if (word(u"INSERT"))
            return insert();
        if (word(u"SELECT"))
            return select();
        if (word(u"UPDATE"))
            return update();
        if (word(u"DELETE"))
            return remove();
        if (word(u"SET"))
            return setOption();
        if (word(u"USE"))
            return Use{identifier()};
        if (word(u"BEGIN")) {
            if (!word(u"TRAN"))
                expectWord(u"TRANSACTION");
            return Transaction{Transaction::Kind::Begin};
        }
        if (word(u"COMMIT")) {
            if (!word(u"TRAN"))
                word(u"TRANSACTION");
            return Transaction{Transaction::Kind::Commit};
        }
        if (word(u"ROLLBACK")) {
            if (!word(u"TRAN"))
                word(u"TRANSACTION");
            return Transaction{Transaction::Kind::Rollback};
        }
        fail();
    }

    ColumnType columnType() {
        std::u16string name = identifier();
        struct Known {
            const char16_t* name;
            SqlType type;
            bool sized;
            int defaultLength;
        };
        static const Known known[] = {
            {u"int", SqlType::Int, false, 0},
            {u"bigint", SqlType::BigInt, false, 0},
            {u"smallint", SqlType::SmallInt, false, 0},
            {u"tinyint", SqlType::TinyInt, false, 0},
            {u"bit", SqlType::Bit, false, 0},
            {u"float", SqlType::Float, false, 0},
            {u"nvarchar", SqlType::NVarChar, true, 1},
            {u"nchar", SqlType::NVarChar, true, 1},
            {u"varchar", SqlType::VarChar, true, 1},
            {u"char", SqlType::VarChar, true, 1},
            {u"varbinary", SqlType::VarBinary, true, 1},
            {u"binary", SqlType::VarBinary, true, 1},
            {u"ntext", SqlType::NText, false, 0},
            {u"text", SqlType::Text, false, 0},
            {u"image", SqlType::Image, false, 0},
            {u"datetime", SqlType::DateTime, false, 0},
            {u"uniqueidentifier", SqlType::UniqueIdentifier, false, 0},
        };
        for (const auto& k : known) {
            if (!equalsNoCase(name, k.name))
                continue;
            ColumnType t{k.type, k.defaultLength};
            if (k.sized && symbol(u"(")) {
                if (word(u"MAX"))
                    t.length = kMax;
                else if (peek().kind == Token::Kind::Number)
                    t.length = std::atoi(toUtf8(next().text).c_str());
                else
                    fail();
                expectSymbol(u")");
            }
            return t;
        }
        throw SqlError(2715, 6, 16,
                       u"Column, parameter, or variable #1: Cannot find data type " + name + u".");
    }

    Statement createTable() {
        expectWord(u"TABLE");
        CreateTable c{objectName(), {}};
        expectSymbol(u"(");
        do {
            if (word(u"CONSTRAINT"))
                identifier();
            if (word(u"PRIMARY")) {
                expectWord(u"KEY");
                if (!word(u"CLUSTERED"))
                    word(u"NONCLUSTERED");
                expectSymbol(u"(");
                do {
                    std::u16string col = identifier();
                    bool found = false;
                    for (auto& def : c.columns)
                        if (equalsNoCase(def.name, col)) {
                            def.primaryKey = true;
                            def.nullable = false;
                            found = true;
                        }
                    if (!found)
                        throw errors::invalidColumn(col);
                    if (!word(u"ASC"))
                        word(u"DESC");
                } while (symbol(u","));
                expectSymbol(u")");
                continue;
            }
            ColumnDef def;
            def.name = identifier();
            def.type = columnType();
            for (;;) {
                if (word(u"NULL"))
                    def.nullable = true;
                else if (word(u"NOT")) {
                    expectWord(u"NULL");
                    def.nullable = false;
                } else if (word(u"PRIMARY")) {
                    expectWord(u"KEY");
                    if (!word(u"CLUSTERED"))
                        word(u"NONCLUSTERED");
                    def.primaryKey = true;
                    def.nullable = false;
                } else
                    break;
            }
            c.columns.push_back(def);
        } while (symbol(u","));
        expectSymbol(u")");
        return c;
    }

    Statement dropTable() {
        expectWord(u"TABLE");
        DropTable d;
        if (word(u"IF")) {
            expectWord(u"EXISTS");
            d.ifExists = true;
        }
        d.table = objectName();
        return d;
    }

    Statement insert() {
        word(u"INTO");
        Insert ins{objectName(), {}, {}};
        if (symbol(u"(")) {
            do
                ins.columns.push_back(identifier());
            while (symbol(u","));
            expectSymbol(u")");
        }
        expectWord(u"VALUES");
        ins.rows = valueRows();
        return ins;
    }

    std::optional<Condition> where() {
        if (!word(u"WHERE"))
            return std::nullopt;
        Condition head = comparison();
        while (word(u"AND"))
            head.andAlso.push_back(comparison());
        return head;
    }

    Condition comparison() {
        Condition c;
        if (isWord(peek(), u"HASHBYTES") && peek(1).text == u"(") {
            next();
            next();
            c.digest = expression();
            expectSymbol(u",");
            c.column = columnName();
            expectSymbol(u")");
        } else {
            c.column = columnName();
        }
        static const std::pair<const char16_t*, CompareOp> ops[] = {
            {u"=", CompareOp::Equal},        {u"<>", CompareOp::NotEqual},
            {u"!=", CompareOp::NotEqual},    {u"<", CompareOp::Less},
            {u"<=", CompareOp::LessEqual},   {u">", CompareOp::Greater},
            {u">=", CompareOp::GreaterEqual}};
        for (const auto& [text, op] : ops)
            if (symbol(text)) {
                c.op = op;
                c.value = expression();
                return c;
            }
        fail();
    }

    Statement select() {
        Select s;
        if (word(u"TOP")) {
            const bool parenthesized = symbol(u"(");
            const Token& n = next();
            if (n.kind != Token::Kind::Number)
                fail();
            s.top = std::stoll(toUtf8(n.text));
            if (parenthesized)
                expectSymbol(u")");
        }
        do {
            SelectItem item;
            if (symbol(u"*"))
                item.kind = SelectItem::Kind::Star;
            else if (isWord(peek(), u"COUNT") && peek(1).text == u"(") {
                next();
                next();
                expectSymbol(u"*");
                expectSymbol(u")");
                item.kind = SelectItem::Kind::CountStar;
            } else if ((isWord(peek(), u"COUNT_BIG") || isWord(peek(), u"MIN") ||
                        isWord(peek(), u"MAX")) &&
                       peek(1).text == u"(") {
                item.kind = SelectItem::Kind::Aggregate;
                item.aggregate = foldedKey(next().text);
                next();
                if (!(item.aggregate == u"COUNT_BIG" && symbol(u"*")))
                    item.expr = expression();
                expectSymbol(u")");
            } else {
                item.expr = expression();
            }
            if (word(u"AS"))
                item.alias = identifier();
            s.items.push_back(std::move(item));
        } while (symbol(u","));
        if (word(u"FROM"))
            s.table = objectName();
        s.where = where();
        if (word(u"ORDER")) {
            expectWord(u"BY");
            s.orderBy = identifier();
            word(u"ASC");
        }
        return s;
    }

    Statement update() {
        Update u{objectName(), {}, {}, {}};
        expectWord(u"SET");
        do {
            std::u16string col = columnName();
            expectSymbol(u"=");
            u.sets.emplace_back(col, expression());
        } while (symbol(u","));
        if (word(u"FROM"))
            u.from = updateJoin();
        u.where = where();
        return u;
    }

    // FROM [T] [AS] t [INNER] JOIN (VALUES (...), ...) [AS] v(k, c) ON a = b [AND ...]; either
    // side may be a table or the VALUES.
    UpdateJoin updateJoin() {
        UpdateJoin j;
        j.left = joinSource();
        word(u"INNER");
        expectWord(u"JOIN");
        j.right = joinSource();
        expectWord(u"ON");
        do {
            Expr left = expression();
            expectSymbol(u"=");
            j.on.emplace_back(std::move(left), expression());
        } while (word(u"AND"));
        return j;
    }
    // The rows after VALUES: "(a, b), (c, d)".
    std::vector<std::vector<Expr>> valueRows() {
        std::vector<std::vector<Expr>> rows;
        do {
            expectSymbol(u"(");
            std::vector<Expr> row;
            do
                row.push_back(expression());
            while (symbol(u","));
            expectSymbol(u")");
            rows.push_back(std::move(row));
        } while (symbol(u","));
        return rows;
    }
    JoinSource joinSource() {
        JoinSource j;
        if (symbol(u"(")) {
            expectWord(u"VALUES");
            j.rows = valueRows();
            expectSymbol(u")");
            word(u"AS");
            j.alias = identifier();
            expectSymbol(u"(");
            do
                j.columns.push_back(identifier());
            while (symbol(u","));
            expectSymbol(u")");
            return j;
        }
        j.object = objectName();
        j.table = j.object.name();
        const Token& t = peek();
        const bool aliasFollows =
            t.kind == Token::Kind::Delimited ||
            (t.kind == Token::Kind::Word && !isWord(t, u"INNER") && !isWord(t, u"JOIN") &&
             !isWord(t, u"ON") && !isWord(t, u"WHERE") && !isStatementStart(t));
        if (word(u"AS") || aliasFollows)
            j.alias = identifier();
        return j;
    }

    Statement remove() {
        word(u"FROM");
        Delete d{objectName(), {}};
        d.where = where();
        return d;
    }

    Statement setOption() {
        SetOption s;
        s.option = foldedKey(next().text);
        while (symbol(u","))
            next(); // SET ANSI_NULLS, ANSI_PADDING ON
        const Token& v = peek();
        if (v.kind == Token::Kind::Symbol && v.text == u"-") {
            next();
            s.value = u"-" + next().text;
        } else if (v.kind != Token::Kind::End &&
                   !(v.kind == Token::Kind::Symbol && v.text == u";")) {
            s.value = next().text;
        }
        // Options such as TRANSACTION ISOLATION LEVEL READ COMMITTED run to the end of the
        // statement.
        while (peek().kind == Token::Kind::Word && !isStatementStart(peek()))
            s.rest += (s.rest.empty() ? u"" : u" ") + foldedKey(next().text);
        return s;
    }
    bool isStatementStart(const Token& t) const {
        for (auto* w : {u"SELECT", u"INSERT", u"UPDATE", u"DELETE", u"SET", u"CREATE", u"DROP",
                        u"USE", u"BEGIN", u"COMMIT", u"ROLLBACK"})
            if (isWord(t, w))
                return true;
        return false;
    }

    Expr expression() {
        const Token& t = peek();
        Expr e;
        e.text = t.raw;
        switch (t.kind) {
        case Token::Kind::Number:
            next();
            return number(t.text, false);
        case Token::Kind::String:
            next();
            e.literal = {{SqlType::VarChar, static_cast<int>(t.text.size())},
                         Value::makeBytes(narrowBytes(t.text))};
            return e;
        case Token::Kind::NString:
            next();
            e.literal = {{SqlType::NVarChar, static_cast<int>(t.text.size())},
                         Value::makeBytes(utf16Bytes(t.text))};
            return e;
        case Token::Kind::Hex: {
            next();
            std::u16string hex = t.text;
            if (hex.size() % 2)
                hex.insert(hex.begin(), u'0');
            std::string bytes;
            for (std::size_t k = 0; k < hex.size(); k += 2)
                bytes.push_back(
                    static_cast<char>(std::stoi(toUtf8(hex.substr(k, 2)), nullptr, 16)));
            e.literal = {{SqlType::VarBinary, static_cast<int>(bytes.size())},
                         Value::makeBytes(bytes)};
            return e;
        }
        case Token::Kind::Param:
            next();
            e.kind = Expr::Kind::Param;
            e.name = t.text;
            return e;
        case Token::Kind::Variable:
            next();
            e.kind = Expr::Kind::Variable;
            e.name = foldedKey(t.text);
            return e;
        case Token::Kind::Symbol:
            if (t.text == u"-" && peek(1).kind == Token::Kind::Number) {
                next();
                Expr n = number(next().text, true);
                n.text = u"-" + n.text;
                return n;
            }
            if (t.text == u"(") {
                next();
                Expr inner = expression();
                expectSymbol(u")");
                return inner;
            }
            fail();
        case Token::Kind::Word:
            if (word(u"NULL")) {
                e.literal = {{SqlType::Int, 0}, Value::makeNull()};
                return e;
            }
            if (isWord(t, u"CAST") && peek(1).text == u"(") {
                next();
                next();
                e.kind = Expr::Kind::Convert;
                e.args.push_back(expression());
                expectWord(u"AS");
                e.target = columnType();
                expectSymbol(u")");
                return e;
            }
            if (isWord(t, u"CONVERT") && peek(1).text == u"(") {
                next();
                next();
                e.kind = Expr::Kind::Convert;
                e.target = columnType();
                expectSymbol(u",");
                e.args.push_back(expression());
                expectSymbol(u")");
                return e;
            }
            if (peek(1).kind == Token::Kind::Symbol && peek(1).text == u"(") {
                e.kind = Expr::Kind::Function;
                e.name = foldedKey(next().text);
                next();
                if (!symbol(u")")) {
                    do
                        e.args.push_back(expression());
                    while (symbol(u","));
                    expectSymbol(u")");
                }
                return e;
            }
            [[fallthrough]];
        case Token::Kind::Delimited:
            e.kind = Expr::Kind::Column;
            e.name = identifier();
            while (symbol(u".")) { // [alias.]column; what precedes the alias names nothing here
                e.qualifier = std::move(e.name);
                e.name = identifier();
            }
            return e;
        case Token::Kind::End:
            fail();
        }
        fail();
    }

    static Expr number(const std::u16string& text, bool negative) {
        Expr e;
        e.text = text;
        std::string s = (negative ? "-" : "") + toUtf8(text);
        if (s.find_first_of(".eE") != std::string::npos) {
            e.literal = {{SqlType::Float, 0}, Value::makeFloat(std::strtod(s.c_str(), nullptr))};
            return e;
        }
        long long v = std::strtoll(s.c_str(), nullptr, 10);
        bool fitsInt = v >= INT32_MIN && v <= INT32_MAX;
        e.literal = {{fitsInt ? SqlType::Int : SqlType::BigInt, 0}, Value::makeInt(v)};
        return e;
    }

    std::vector<Token> t_;
    std::size_t p_ = 0;
};

} // namespace

std::u16string ObjectName::text() const {
    std::u16string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i > 0 ? u"." : u"") + parts[i];
    return out;
}

std::vector<Statement> parseBatch(const std::u16string& sql) {
    return Parser(tokenize(sql)).batch();
}

std::vector<ParamDeclaration> parseParamDeclarations(const std::u16string& text) {
    return Parser(tokenize(text)).declarations();
}

} // namespace standin
