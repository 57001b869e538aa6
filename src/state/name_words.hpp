/*
 * Holds two blocks of plain text that serve as word tables for project names, one of describing
 * words and one of things. Each block is a single string built from adjacent literals, which the
 * compiler joins, so where the source rows break has no meaning and only the line feeds divide the
 * words. Some words, such as bronze, carbon and zinc, stand in both blocks, so a name that takes
 * one word from each can hold the same word twice. The text is constant and lives for the whole
 * run, so views cut from it stay valid.
 */
#pragma once
// The two word lists of random project names, one word a line after "- ",
// as state::parse_word_list reads them. Included by state/project.cpp only.

#include <string_view>

namespace state::detail {

// Every entry is a dash, a space, one lowercase ASCII word and a line feed, so in "- amber" the
// word starts at offset 2 and runs for five letters. Each row of literals has to close with its
// own line feed: without the one after bliss, the joined text would read "- bliss- bloom" and two
// entries would become one line. The last entry, zinc, ends with a line feed too, so a plain split
// at line feeds gives an empty piece after it, which is no word. The first row holds ten words,
// the last four.
inline constexpr std::string_view kAdjectiveList =
    "- amber\n- ancient\n- aqua\n- arctic\n- astral\n- atomic\n- azure\n- binary\n- blazing\n- bliss\n"
    "- bloom\n- bold\n- brazen\n- bright\n- broken\n- bronze\n- brutal\n- burnt\n- calm\n- carbon\n- cedar\n"
    "- chrome\n- cipher\n- cloud\n- cobalt\n- cold\n- coral\n- cosmic\n- crimson\n- crystal\n- cursed\n"
    "- cyan\n- dark\n- dawn\n- deep\n- delta\n- desert\n- digital\n- distant\n- divine\n- double\n- dream\n"
    "- drift\n- dusk\n- dust\n- echo\n- elder\n- electric\n- ember\n- endless\n- eternal\n- faded\n- fallen\n"
    "- feral\n- fierce\n- final\n- fire\n- flint\n- fluid\n- foggy\n- foreign\n- forged\n- fossil\n- fractal\n"
    "- frozen\n- future\n- galactic\n- ghost\n- gilded\n- glass\n- golden\n- grand\n- granite\n- grave\n"
    "- hazy\n- heavy\n- hidden\n- hollow\n- holy\n- honey\n- humid\n- hushed\n- hyper\n- idle\n- indigo\n"
    "- infinite\n- inner\n- iron\n- ivory\n- jade\n- jagged\n- keen\n- kinetic\n- late\n- lava\n- lazy\n"
    "- light\n- liquid\n- lithium\n- lone\n- lost\n- loud\n- low\n- lucid\n- lunar\n- lush\n- magic\n- major\n"
    "- mango\n- marble\n- marine\n- mellow\n- mercury\n- micro\n- midnight\n- mild\n- mint\n- misty\n"
    "- molten\n- mono\n- mossy\n- muted\n- mystic\n- naked\n- neon\n- neural\n- nimble\n- noble\n- north\n"
    "- nova\n- nuclear\n- oak\n- obsidian\n- ocean\n- olive\n- onyx\n- opaque\n- open\n- orbit\n- outer\n"
    "- pale\n- pastel\n- peak\n- phantom\n- pine\n- pixel\n- plasma\n- plum\n- polar\n- primal\n- prime\n"
    "- prisma\n- proof\n- pulse\n- pure\n- purple\n- quartz\n- quiet\n- radiant\n- rapid\n- rare\n- raw\n"
    "- rebel\n- red\n- regal\n- remote\n- rigid\n- river\n- rogue\n- rose\n- rough\n- royal\n- ruby\n"
    "- rugged\n- rusted\n- sacred\n- sage\n- salt\n- satin\n- scarlet\n- secret\n- shadow\n- sharp\n- sheer\n"
    "- silent\n- silk\n- silver\n- sleek\n- slow\n- smoky\n- soft\n- solar\n- solid\n- sonic\n- south\n"
    "- spare\n- spectral\n- static\n- steady\n- steel\n- stereo\n- still\n- stone\n- storm\n- stray\n"
    "- subtle\n- sulfur\n- sun\n- super\n- swift\n- tandem\n- teal\n- tender\n- terra\n- thick\n- thin\n"
    "- tidal\n- timber\n- titan\n- toxic\n- trace\n- tribal\n- triple\n- tropic\n- true\n- turbo\n- twin\n"
    "- ultra\n- umbra\n- under\n- upper\n- urban\n- vapor\n- vast\n- velvet\n- verbal\n- violet\n- vivid\n"
    "- void\n- volt\n- warm\n- warp\n- washed\n- west\n- white\n- whole\n- wicked\n- wild\n- wired\n- worn\n"
    "- xeno\n- young\n- zero\n- zinc\n";

// Same layout as the adjectives, but a separate and longer list, so an index or a count taken from
// one does not fit the other. The words are only nearly in alphabetical order, with oasis before
// oak, so a binary search could miss some. A new word shifts the position of all that follow: put
// one before anvil and anvil moves from 1 to 2, counting from 0, and a choice made by position
// then lands on another word. No word occurs twice within the list; a repeat would raise that
// word's share in an even draw.
inline constexpr std::string_view kNounList =
    "- alloy\n- anvil\n- apex\n- archive\n- ash\n- atlas\n- aurora\n- axis\n- basin\n- beacon\n- blade\n"
    "- bloom\n- bolt\n- bone\n- bounce\n- brass\n- breach\n- bridge\n- bronze\n- cable\n- cairn\n- canal\n"
    "- canyon\n- carbon\n- cargo\n- cascade\n- cave\n- cedar\n- cell\n- chain\n- chalk\n- chase\n- chrome\n"
    "- cipher\n- circuit\n- cliff\n- clock\n- cloud\n- coal\n- coil\n- column\n- comet\n- compass\n- conduit\n"
    "- cone\n- copper\n- coral\n- core\n- cosmos\n- crate\n- crater\n- creek\n- cross\n- crown\n- crush\n"
    "- crystal\n- cube\n- current\n- curve\n- cycle\n- dagger\n- dawn\n- debris\n- deck\n- delta\n- depot\n"
    "- depth\n- diesel\n- dome\n- door\n- draft\n- drain\n- drift\n- drone\n- drum\n- dune\n- dust\n- dynamo\n"
    "- echo\n- eclipse\n- edge\n- elm\n- ember\n- engine\n- epoch\n- export\n- facet\n- falcon\n- fault\n"
    "- fiber\n- field\n- flare\n- flask\n- flint\n- flood\n- floor\n- flow\n- flux\n- focus\n- forge\n"
    "- fossil\n- frame\n- frost\n- fuel\n- furnace\n- fury\n- fuse\n- gale\n- gate\n- gauge\n- gear\n"
    "- glacier\n- glass\n- globe\n- glow\n- gorge\n- grain\n- graph\n- gravel\n- grid\n- grip\n- grove\n"
    "- gulf\n- gust\n- halo\n- harbor\n- hawk\n- haze\n- heap\n- heat\n- helix\n- hinge\n- hollow\n- hook\n"
    "- horizon\n- hull\n- husk\n- hydra\n- ice\n- idol\n- index\n- inlet\n- ion\n- iris\n- iron\n- isle\n"
    "- jade\n- jar\n- jet\n- junction\n- jungle\n- key\n- kiln\n- knot\n- lagoon\n- lake\n- lance\n- latch\n"
    "- lattice\n- lava\n- layer\n- ledge\n- lens\n- lever\n- light\n- lime\n- link\n- lock\n- lodge\n- loop\n"
    "- lotus\n- lynx\n- magnet\n- mango\n- mantle\n- maple\n- margin\n- marsh\n- mask\n- matrix\n- maze\n"
    "- mesa\n- mesh\n- meteor\n- mill\n- mine\n- mint\n- mirage\n- mirror\n- moat\n- module\n- mold\n- moon\n"
    "- moss\n- motor\n- mound\n- nebula\n- needle\n- nerve\n- nest\n- nexus\n- node\n- notch\n- nova\n"
    "- oasis\n- oak\n- obsidian\n- ocean\n- onyx\n- orbit\n- ore\n- origin\n- osprey\n- oxide\n- oyster\n"
    "- palm\n- panel\n- pass\n- patch\n- path\n- peak\n- pearl\n- phase\n- pier\n- pike\n- pine\n- pitch\n"
    "- pivot\n- plank\n- plasma\n- plate\n- plaza\n- plume\n- pod\n- point\n- pond\n- port\n- post\n- prism\n"
    "- probe\n- proxy\n- pulse\n- pump\n- pyre\n- quartz\n- rain\n- range\n- rapid\n- raven\n- ray\n"
    "- reactor\n- realm\n- reef\n- relay\n- relic\n- ridge\n- rift\n- ring\n- river\n- road\n- rocket\n- rod\n"
    "- root\n- route\n- rubble\n- ruin\n- rust\n- sage\n- salt\n- sand\n- sap\n- scale\n- scrap\n- seal\n"
    "- seed\n- shaft\n- shard\n- shell\n- shield\n- shore\n- shroud\n- signal\n- silk\n- silo\n- slab\n"
    "- slate\n- slope\n- smog\n- smoke\n- snap\n- socket\n- soil\n- sonic\n- south\n- spark\n- spear\n"
    "- sphere\n- spike\n- spine\n- spoke\n- spring\n- spur\n- stack\n- static\n- steam\n- steel\n- stem\n"
    "- stone\n- storm\n- strand\n- strobe\n- summit\n- surge\n- swamp\n- switch\n- synth\n- tangle\n- tank\n"
    "- tape\n- temple\n- terra\n- thread\n- throne\n- tide\n- timber\n- tomb\n- tone\n- torch\n- tower\n"
    "- trace\n- trail\n- trap\n- trench\n- tundra\n- tunnel\n- valve\n- vapor\n- vault\n- vein\n- vent\n"
    "- verge\n- vessel\n- vine\n- void\n- volt\n- vortex\n- wake\n- wall\n- ward\n- wave\n- wedge\n- well\n"
    "- west\n- wheel\n- wind\n- wire\n- wolf\n- wraith\n- wreck\n- yard\n- yoke\n- zenith\n- zinc\n- zone\n";

}  // namespace state::detail
