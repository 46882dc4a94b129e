// Folding and code generation of generated expression statements over int,
// long, float and double locals, a struct and an int array of a hand-built
// frame (arithmetic, assignments, member access, subscripts), beside Lua
// 5.4's compiler (luaL_loadbuffer) on as many Lua assignments of the same
// shapes. Building and resolving the trees is the parser's work and is not
// timed. Goals: time linear in the number of statements, and within 10
// times Lua's compile time per statement.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

#if defined(ENGINE_HAVE_LUA)
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

// Every hand-built node carries this one position, since no source text stands behind the trees.
const SourceLocation kOperatorBenchWhere{1, 1, String("bench.script")};

// The statement shapes, one Lua statement each (a, b, c ints; l, m longs,
// which Lua's integers stand for; f, g floats and d, e doubles, which its
// floats stand for; v a struct {float x; int y;} and arr an int[8], tables
// in Lua).
enum class OperatorShape : uint8_t {
    // The order matters twice: the values index kOperatorLuaShapes, and AddStatements casts a
    // running number to the enum. Count stays last, because it is both the modulus of that cycle
    // and the expected table length.
    IntMix, IntBits, IntLogic, LongMix, FloatMix, DoubleMix, Folded, Member, MemberRead, Subscript, Count
};

// Indexed by OperatorShape. Each string ends in a newline because OperatorLuaChunk joins them with
// nothing between. The + 1 in the subscripts is there because Lua tables start at 1, while the
// script array starts at 0.
constexpr const char* kOperatorLuaShapes[] = {
    "a = (a + 3) * b - c // 7\n",
    "b = (a << 2 | b) ~ ~c\n",
    "c = (a < b and c ~= 0) and 1 or 0\n",
    "l = l * m + (l << 3)\n",
    "f = f * 2.5 + g / f\n",
    "d = d / e - 1.0 * -d\n",
    "a = (2 * 8 + 1) * a\n",
    "v.y = v.y + a\n",
    "f = v.x * 2.5 - g\n",
    "arr[(a & 7) + 1] = arr[(b & 7) + 1] + 1\n",
};
// This catches a missing or extra string, but not two in the wrong order; a swapped pair would
// still compile.
static_assert(std::size(kOperatorLuaShapes) == size_t(OperatorShape::Count));

// The frame, the compiler and the trees of one run.
class OperatorBenchFrame {
public:
    // The initialisers run in member order, so global exists before arguments is hung below it,
    // and arguments before body.
    OperatorBenchFrame()
        : global(new SymbolScope(SymbolScope::Global)),
          arguments(global->AddChild(new SymbolScope(SymbolScope::Arguments))),
          body(arguments->AddChild(new SymbolScope(SymbolScope::Function)))
    {
        // The frame's own reference on the scope tree, given back by Release in the destructor.
        // The frame, its nodes and the scopes below are linked by plain pointers, so the tree has
        // to last as long as they do.
        global->AddRef();
        // Pushed from the outside in, leaving body as the innermost scope.
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        Declare("a", NewAstNode<AstTypeInt>(kOperatorBenchWhere));
        Declare("b", NewAstNode<AstTypeInt>(kOperatorBenchWhere));
        Declare("c", NewAstNode<AstTypeInt>(kOperatorBenchWhere));
        Declare("l", NewAstNode<AstTypeLong>(kOperatorBenchWhere));
        Declare("m", NewAstNode<AstTypeLong>(kOperatorBenchWhere));
        Declare("f", NewAstNode<AstTypeFloat>(kOperatorBenchWhere));
        Declare("g", NewAstNode<AstTypeFloat>(kOperatorBenchWhere));
        Declare("d", NewAstNode<AstTypeDouble>(kOperatorBenchWhere));
        Declare("e", NewAstNode<AstTypeDouble>(kOperatorBenchWhere));
        // MakeVec has to come before the declaration of v: TypeName resolves the name at once and
        // needs the symbol already filed in the global scope.
        MakeVec();
        Declare("v", TypeName("Vec"));
        // The element type is the first child and the length the second, giving int[8]. The
        // Subscript shape masks its indices with 7, so they stay within 0 to 7.
        AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kOperatorBenchWhere);
        array->AddChild(NewAstNode<AstTypeInt>(kOperatorBenchWhere));
        array->AddChild(Int(8));
        Declare("arr", array);
    }
    // Statements go first, because their identifiers were resolved against the declarations; the
    // scopes that all the nodes point to are released last. The vectors hold only the roots of the
    // trees, so nodes added as children must not be deleted here as well.
    ~OperatorBenchFrame()
    {
        for (AstNode* statement : statements)
            delete statement;
        for (AstNode* declaration : declarations)
            delete declaration;
        delete vecDefinition;
        global->Release();
    }
    // A copy would delete the same nodes and release the same scope a second time.
    OperatorBenchFrame(const OperatorBenchFrame&) = delete;
    OperatorBenchFrame& operator=(const OperatorBenchFrame&) = delete;

    // Statements built and resolved, as the parser and the resolve passes
    // leave them.
    bool AddStatements(int64_t count)
    {
        for (int64_t i = 0; i < count; ++i) {
            AstNode* statement = NewAstNode<AstExpr>(AST_EXPR, kOperatorBenchWhere);
            // The shapes take turns: with ten of them, statement 12 gets shape 2, IntLogic.
            statement->AddChild(Shape(OperatorShape(i % int64_t(OperatorShape::Count))));
            // Stored before it is resolved, so the destructor also frees a statement that fails.
            statements.push_back(statement);
            // A result of 2 is the one taken as failure; other values let the loop go on.
            if (statement->ResolveTree(context) == 2)
                return false;
        }
        return true;
    }

    // Fold and generate every statement (the statement drops what its
    // expression leaves); false after an error.
    bool Compile()
    {
        for (AstNode* statement : statements) {
            // Repeated until a pass reports no change, because one fold can make the next
            // possible: in (2 * 8 + 1) * a, the 16 must exist before 16 + 1 can become 17.
            while (statement->FoldConstants(compiler)) {
            }
            if (!statement->GenerateCode(compiler))
                return false;
        }
        // A count other than zero after the last statement fails the run even when no error was
        // recorded.
        return compiler.codeFailed == 0 && compiler.LocalCount() == 0;
    }

    // Declared first, so it is built before the other members and destroyed after them; the
    // constructor and the destructor body both run while it is alive.
    ScriptCompiler compiler{false};
    std::vector<AstNode*> statements;

private:
    // Builds by hand what a declaration needs: a list holding the type node and the variable, with
    // the name below the variable. It then files the symbol in body. The list takes over typeNode,
    // so callers must pass a fresh node each time.
    void Declare(const char* name, AstNode* typeNode)
    {
        AstNode* list = NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kOperatorBenchWhere);
        declarations.push_back(list);
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kOperatorBenchWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kOperatorBenchWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        // The type has to be built before it is asked for, and AllocLocal needs it to reserve the
        // local, whose place is kept in codePosition.
        typeNode->BuildTypes(compiler);
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    // Returns a new node on each call, since every use becomes a child in a tree of its own. The
    // scope is set here because no parser ran to do it; it tells the resolver where to look the
    // name up.
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kOperatorBenchWhere, String(name));
        ident->scope = body;
        return ident;
    }
    AstNode* TypeName(const char* name)
    {
        AstNode* ident = Use(name);
        ident->Resolve(context);
        return ident;
    }
    // struct Vec { float x; int y; }, filed in the global scope.
    void MakeVec()
    {
        // The scope is entered under global and linked both ways with the struct's node, so
        // members can be found from the definition and the definition from its members.
        SymbolScope* members = global->AddNamedChild(String("Vec"), new SymbolScope(SymbolScope::Struct));
        members->name = "Vec";
        members->owner = vecDefinition;
        vecDefinition->scope = members;
        global->symbols.FindOrAdd(String("Vec")).Value() = vecDefinition;
        // The layout is written out rather than computed: two four-byte fields at offsets 0 and 4
        // give size 8 and alignment 4. Changing the field table below means changing these numbers
        // too.
        DataType* record = new DataType();
        record->kind = DataType::KindStruct;
        record->size = 8;
        record->alignment = 4;
        record->name = String("Vec");
        record->definitionScope = members;
        const struct {
            const char* name;
            int32_t kind;
            int32_t offset;
        } fields[] = {{"x", DataType::KindFloat, 0}, {"y", DataType::KindInt, 4}};
        for (const auto& field : fields) {
            AstNode* list = NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kOperatorBenchWhere);
            declarations.push_back(list);
            // The cast gives both branches of the conditional a common pointer type.
            list->AddChild(field.kind == DataType::KindFloat ? static_cast<AstNode*>(NewAstNode<AstTypeFloat>(kOperatorBenchWhere))
                                                             : NewAstNode<AstTypeInt>(kOperatorBenchWhere));
            AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kOperatorBenchWhere));
            declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kOperatorBenchWhere, String(field.name)));
            declaration->scope = members;
            members->symbols.FindOrAdd(String(field.name)).Value() = declaration;
            record->members.Add(
                DataType::Member{String(field.name), declaration, QualType(compiler.BuiltinType(field.kind)), field.offset});
        }
        // Registered only once its members are complete. The definition keeps the type that
        // RegisterType returns, which is what a later use of Vec relies on.
        vecDefinition->builtType = QualType(compiler.RegisterType(record));
    }
    // Constants are flagged as resolved by hand. The cast to uint32_t keeps a negative number from
    // spreading its sign into the upper half of value: -1 is stored as 0xffffffff.
    static AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kOperatorBenchWhere, nullptr);
        constant->value = uint32_t(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // Stores the bit pattern, not a converted number: 2.5f becomes 0x40200000.
    static AstNode* Float(float value)
    {
        AstNode* constant = NewAstNode<AstConstFloat>(AST_CONST_FLOAT, kOperatorBenchWhere);
        constant->value = std::bit_cast<uint32_t>(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    static AstNode* Double(double value)
    {
        AstNode* constant = NewAstNode<AstConstDouble>(AST_CONST_DOUBLE, kOperatorBenchWhere);
        constant->value = std::bit_cast<uint64_t>(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // Node picks the tree class and kind the operator within it. The left operand must be added
    // first, as the children are told apart by position.
    template <typename Node>
    static AstNode* Op(uint16_t kind, AstNode* left, AstNode* right)
    {
        AstNode* node = NewAstNode<Node>(kind, kOperatorBenchWhere);
        node->AddChild(left);
        node->AddChild(right);
        return node;
    }
    static AstNode* Unary(uint16_t kind, AstNode* operand)
    {
        AstNode* node = NewAstNode<AstUnaryOp>(kind, kOperatorBenchWhere);
        node->AddChild(operand);
        return node;
    }
    static AstNode* Bin(uint16_t kind, AstNode* left, AstNode* right) { return Op<AstBinaryOp>(kind, left, right); }
    AstNode* Assign(const char* target, AstNode* value) { return Op<AstAssign>(AST_OP_ASSIGN, Use(target), value); }
    // The member name is built with Use as well, so its scope is body, although x and y are
    // declared only in the struct's scope.
    AstNode* Dot(const char* object, const char* member) { return Op<AstOpDot>(AST_OP_DOT, Use(object), Use(member)); }
    AstNode* Element(AstNode* index) { return Op<AstOpSubscript>(AST_OP_SUBSCRIPT, Use("arr"), index); }

    // Each tree mirrors the Lua string at the same index, so an edit to one side belongs in the
    // other too. Nesting stands for the brackets: IntMix is a = (a + 3) * b - c / 7, with the
    // subtraction outermost.
    AstNode* Shape(OperatorShape shape)
    {
        switch (shape) {
        case OperatorShape::IntMix:
            return Assign("a", Bin(AST_OP_SUB, Bin(AST_OP_MUL, Bin(AST_OP_ADD, Use("a"), Int(3)), Use("b")),
                                   Bin(AST_OP_DIV, Use("c"), Int(7))));
        case OperatorShape::IntBits:
            return Assign("b", Bin(AST_OP_XOR, Bin(AST_OP_OR, Bin(AST_OP_SHL, Use("a"), Int(2)), Use("b")),
                                   Unary(AST_UOP_NOT, Use("c"))));
        // The comparison result is assigned straight to the int c; Lua's version needs "and 1 or
        // 0" to get a number from a boolean.
        case OperatorShape::IntLogic:
            return Assign("c", Op<AstLogicalOp>(AST_OP_LAND, Bin(AST_OP_LT, Use("a"), Use("b")),
                                                Bin(AST_OP_NEQ, Use("c"), Int(0))));
        case OperatorShape::LongMix:
            return Assign("l", Bin(AST_OP_ADD, Bin(AST_OP_MUL, Use("l"), Use("m")), Bin(AST_OP_SHL, Use("l"), Int(3))));
        case OperatorShape::FloatMix:
            return Assign("f", Bin(AST_OP_ADD, Bin(AST_OP_MUL, Use("f"), Float(2.5f)), Bin(AST_OP_DIV, Use("g"), Use("f"))));
        case OperatorShape::DoubleMix:
            return Assign("d", Bin(AST_OP_SUB, Bin(AST_OP_DIV, Use("d"), Use("e")),
                                   Bin(AST_OP_MUL, Double(1.0), Unary(AST_UOP_MINUS, Use("d")))));
        case OperatorShape::Member:
            return Op<AstAssign>(AST_OP_ASSIGN, Dot("v", "y"), Bin(AST_OP_ADD, Dot("v", "y"), Use("a")));
        case OperatorShape::MemberRead:
            return Assign("f", Bin(AST_OP_SUB, Bin(AST_OP_MUL, Dot("v", "x"), Float(2.5f)), Use("g")));
        case OperatorShape::Subscript:
            return Op<AstAssign>(AST_OP_ASSIGN, Element(Bin(AST_OP_AND, Use("a"), Int(7))),
                                 Bin(AST_OP_ADD, Element(Bin(AST_OP_AND, Use("b"), Int(7))), Int(1)));
        // Folded leaves the switch together with Count, so the function returns a tree on every
        // path.
        case OperatorShape::Folded:
        case OperatorShape::Count:
            break;
        }
        return Assign("a", Bin(AST_OP_MUL, Bin(AST_OP_ADD, Bin(AST_OP_MUL, Int(2), Int(8)), Int(1)), Use("a")));
    }

    ResolveContext context;
    // Created by its initialiser, before the constructor body runs, because MakeVec fills it in.
    AstTypeStruct* vecDefinition = NewAstNode<AstTypeStruct>(AST_STRUCT, kOperatorBenchWhere);
    SymbolScope* global;
    SymbolScope* arguments;
    SymbolScope* body;
    std::vector<AstNode*> declarations;
};

void BM_ScriptOperatorCode(benchmark::State& state)
{
    std::unique_ptr<OperatorBenchFrame> frame;
    for (auto _ : state) {
        state.PauseTiming();
        frame.reset();
        // A new frame for each iteration, because Compile folds the trees in place and adds to the
        // compiler's code; a second run over the same frame would measure different work.
        frame = std::make_unique<OperatorBenchFrame>();
        const bool built = frame->AddStatements(state.range(0));
        state.ResumeTiming();
        if (!built) {
            state.SkipWithError("a statement did not resolve");
            break;
        }
        if (!frame->Compile()) {
            state.SkipWithError("an expression did not compile");
            break;
        }
        benchmark::DoNotOptimize(frame->compiler.code.count);
    }
    // The frame is still null if the loop body never ran. The counter shows the last iteration's
    // code size.
    if (frame)
        state.counters["words"] = double(frame->compiler.code.count);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
// Both sizes are multiples of ten, so each shape appears equally often, and the tenfold step shows
// whether time grows in line with the statement count.
BENCHMARK(BM_ScriptOperatorCode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_LUA)
std::string OperatorLuaChunk(int64_t statements)
{
    // The variables are Lua locals, to match the script side's frame locals.
    std::string chunk = "local a, b, c, l, m = 1, 2, 3, 4, 5\nlocal f, g, d, e = 1.5, 2.5, 3.5, 4.5\n"
                        "local v, arr = {x = 1.5, y = 2}, {0, 0, 0, 0, 0, 0, 0, 0}\n";
    for (int64_t i = 0; i < statements; ++i)
        chunk += kOperatorLuaShapes[i % int64_t(OperatorShape::Count)];
    return chunk;
}

void BM_LuaOperatorLoad(benchmark::State& state)
{
    const std::string chunk = OperatorLuaChunk(state.range(0));
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        // This compiles the chunk without running it and leaves either the function or an error
        // message on the stack.
        if (luaL_loadbuffer(lua, chunk.data(), chunk.size(), "bench") != LUA_OK) {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        // Drops the compiled function, so the stack does not grow with each iteration.
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LuaOperatorLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
