#!/usr/bin/env python3
"""Writes the nine built-in levels into levels/ as the editor saves them.

Each level is drawn below as 40 rows of 80 characters, one character per cell:
  '#' wall   ' ' empty   'X' exit   '^' hazard   '+' grille   '%' portal-proof wall
  '@' the player's start (head cell)
Any letter is a floor plate, switch, door cell or dispenser, named in the lists
under the drawing; the cell itself is empty, except under a dispenser, which
sits in the wall it hangs from. A door is (closed cell, open cell, button).

The files are written byte for byte as the editor writes them (every line ends
in CR LF, every tile code is followed by a blank), except that the header of a
level without the portal gun starts with 0 instead of the editor's 1.

Each level is written with ideas.txt, which names, a line per level, the idea
it teaches and the element without which it cannot be finished. With
--without, each level is written instead with that element taken away (the
idea check searches those for a way and must find none).

Usage: scripts/levelgen.py [--without] [LEVELS-FOLDER]   (default: levels/ of this repo)
"""
import collections
import os
import sys

TILE_CODES = {' ': 0, '@': 0, '#': 1, 'X': 2, '^': 3, '+': 4, '%': 5}
WIDTH, HEIGHT = 80, 40

LEVELS = []
IDEAS_HEADER = """\
# What each built-in level teaches: NAME | ELEMENT | IDEA. Without its ELEMENT
# (scripts/levelgen.py --without writes the level so) the level cannot be finished:
# jump      a roof right above the head wherever the player stands, so no jump is taken
# plates    its floor plates taken away (their doors stay shut)
# switches  its switches taken away (their doors stay as they are)
# dispensers  its cube dispensers taken away (no cube)
# gun       no portal gun
# grilles   every grille a portal-proof wall (no shot passes)
"""


def level(name, gun, art, buttons=(), doors=(), dispensers=()):
    LEVELS.append((name, gun, art.strip('\n').split('\n'), buttons, doors, dispensers))


# What each level teaches, and the element without which it cannot be
# finished (see WITHOUT below); written to levels/ideas.txt, a line per level.
IDEAS = {}


def idea(name, element, text):
    IDEAS[name] = (element, text)

# 1-1: Walking and jumping: climb a mountain of one-row steps to the exit.
level('1-1', 0, '''
################################################################################
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                             #### ####        #
#                                                           ###########        #
#                                                         #############        #
#                                                       ###############        #
#                                                     #################        #
#                                                   ######################     #
#                                                #########################     #
#                                              ###########################     #
#                                            #############################     #
#                                          ###############################     #
#                                        #################################     #
#                                      ######################################  #
#                                   #########################################  #
#                                 ###########################################  #
#                               #############################################  #
#                             ###############################################  #
#                           #################################################  #
#                         ###################################################  #
#                      ######################################################  #
#                    ########################################################  #
#                  ##########################################################  #
#                ############################################################  #
# @            ############################################################## X#
#      #    #################################################################  #
################################################################################
################################################################################
################################################################################
''')

# 1-2: Hazards: jump lava pits onto lower ledges, walk under a low hazard roof without jumping,
# cross a lava pool by a stepping stone.
level('1-2', 0, '''
################################################################################
#                      ##########                                             ##
#                      ##########                                             ##
#                      ##########                                             ##
#                      ##########                                             ##
#                      ##########                                             ##
#                      ##########                                             ##
# @                    ##########                                             ##
#               #      ^^^^^^^^^^                                             ##
#################^                                                            ##
#################^                   #                                        ##
#################^####################^                                       ##
#################^####################^                  #                    ##
#################^####################^###################^                   ##
#################^####################^###################^                   ##
#################^####################^###################^################## ##
#################^####################^###################^################## ##
############################################################################# ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                           # ##
#                                                                             ##
#                                                          #                  ##
#                                                         ^#####################
#                                                     #   ^#####################
#  X                                                 ^####^#####################
#                                                    ^####^#####################
#####################################################^####^#####################
#####################################################^####^#####################
################################################################################
''')

# 1-3: Floor plates hold a door open only while weighed: a door opens as you step up to it,
# a ceiling hatch lets you jump only from its plate, a trapdoor drops you a floor.
level('1-3', 0, '''
################################################################################
#           #           ###############                                        #
#           #           ###############                                        #
#           #           ###############                                        #
#           #           ###############                                        #
#           #           ###############                                        #
#           #           ###############c                                       #
#           #           ###############Q                                       #
# @         A                                                        r         #
#          pB                          q#############################R######## #
############a######################################################## ##########
############b######################################################## e#########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           #                                       # ##########
#                           f                                       # ##########
#                           g                                       # ##########
#    X                      S                                         ##########
#                           Ts                                        ##########
################################################################################
''',
      buttons=[('p', 'plate'), ('q', 'plate'), ('r', 'plate'), ('s', 'plate')],
      doors=[('A', 'a', 'p'), ('B', 'b', 'p'), ('Q', 'c', 'q'), ('R', 'e', 'r'), ('S', 'f', 's'), ('T', 'g', 's')])

# 1-4: Switches stay on: open a door, fill a lava pool with stepping stones, drop a block as a step.
level('1-4', 0, '''
################################################################################
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #             CDG                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#            #                                                                 #
#   @       pA         q                                                       #
#            B          #                                                      #
#############a#############cdg#######################################          #
#############b#############^^^#######################################          #
###########################^^^#######################################          #
#####################################################################          #
#          #                                                                   #
#          #                                                                   #
#          #                                                                   #
#          #                                                                   #
#          #                                                                   #
#          #                                                                   #
#          #                  E                                                #
#          #                                                                   #
#          #                                                                   #
#          #                                                                   #
#   X      Fs                                                                  #
#          H                                                                   #
###########f##################     r                                           #
###########h##################e   #                                            #
################################################################################
################################################################################
################################################################################
################################################################################
################################################################################
''',
      buttons=[('p', 'switch'), ('q', 'switch'), ('r', 'switch'), ('s', 'switch')],
      doors=[('A', 'a', 'p'), ('B', 'b', 'p'), ('C', 'c', 'q'), ('D', 'd', 'q'), ('G', 'g', 'q'), ('E', 'e', 'r'), ('F', 'f', 's'), ('H', 'h', 's')])

# 1-5: Cubes and dispensers: set a cube down as a step, and hold a door's plate down with another.
# A low step and a dip in the floor stop the player where each cube must go.
level('1-5', 0, '''
#######V########################################################################
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#p @               ######################################################      #
#               #  ######################################################      #
#########################################################################      #
#################################################################W#######      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#                       #                                                      #
#   X                   A                                                     q#
#                       B                                                      #
########################a################## r###################################
########################b#######################################################
################################################################################
################################################################################
################################################################################
''',
      buttons=[('p', 'switch'), ('q', 'switch'), ('r', 'plate')],
      doors=[('A', 'a', 'r'), ('B', 'b', 'r')],
      dispensers=[('V', 'p'), ('W', 'q')])

# 2-1: The portal gun: shoot through a slit you cannot walk through, then walk into a portal.
level('2-1', 1, '''
################################################################################
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#                         ######                                               #
#    @                                     X                                   #
#                         ######                                     #         #
################################################################################
################################################################################
################################################################################
################################################################################
################################################################################
''')

# 2-2: Momentum: fall down a shaft into a floor portal and fly out of a wall across the lava.
level('2-2', 1, '''
################################################################################
################################################################################
################################################################################
#    #########           #########         #######       #########             #
#    #########           #########         #######                             #
#    #########              ###            #######                             #
#       ###                 ###              ###                               #
#       ###                 ###              ###                               #
#       ###                                                                    #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                            @ #
#                                                                         ^    #
#                                                                         ^ ####
#                                                                         # ####
#                                                                         # ####
#                                                            X            # ####
#                                                          ##             # ####
#                                                          ###########    # ####
#                                                          ###########    # ####
#                                                          ###########    # ####
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^###########^^^^# ####
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^###########^^^^# ####
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^###########^^^^# ####
#^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^###########^^^^# ####
########################################################################### ####
########################################################################### ####
########################################################################### ####
########################################################################### ####
################################################################################
################################################################################
################################################################################
''')

# 2-3: Grilles let shots through but not bodies; red walls take no portal.
level('2-3', 1, '''
%%%%%%%%%%%%%%%%%%%%%%%%%%######################################################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +                                   ###################
%%%%%%                   +          ###############          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +          #           X #          ###################
%%%%%%                   +          #             #          ###################
%%%%%%                   +%%%%%%%%%%#%%++++++++%%%#%%%%%%%%%%###################
%%%%%%                   +                                  %###################
%%%%%%                   +                                  %###################
%%%%%%                   +                                  %###################
%%%##%                   +                                  %###################
%                        +                                  %###################
%          @             +                                  ####################
%                        +                                  ####################
%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%###################
%###########################################################%###################
%###########################################################%###################
%###########################################################%###################
%###############################################################################
''')

# 2-4: Everything: carry a cube through portals to a plate, jump the pits, then fly across the lava.
level('2-4', 1, '''
################################################################################
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                                                              #
#                                %%%%%%%##%%%%%%                               #
#                                %             %                               #
#                                %             %                               #
#                                % p     %     %                               #
%%%%%%%%%V%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%++%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%#
%                                                                      %     %%#
%                                                                      %     %%#
%                                                                      %     %%#
%                                                                      %     %%#
#    s     @                                                           %     %%#
#                                        %            %                %     %%#
%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%^               %     %%#
%                                                      ^     %         %     % %
%                                                      ^%%%%%%^        A     % %
%                                                      ^%%%%%%^        B     % %
%                                                      ^%%%%%%^%%%%%%%%a%%%% % %
%                                                      ^%%%%%%^%%%%%%%%b%%%% % %
%                                                             %                #
%                                                                              #
%                                                                              #
%                                                                              #
%                                                                      %  %%%%%%
%                                                                      %  #####%
%                                                          X           %  #####%
%                                                                      %  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^#############^%  #####%
%##############################################################################%
################################################################################
''',
      buttons=[('s', 'switch'), ('p', 'plate')],
      doors=[('A', 'a', 'p'), ('B', 'b', 'p')],
      dispensers=[('V', 's')])


idea('1-1', 'jump', 'Walking and jumping: a jump rises two rows and carries about two cells; climb a mountain of one-row steps (jump when a step stops you), then drop to the exit.')
idea('1-2', 'jump', 'Hazards: jump three lava pits onto lower ledges, walk under a low hazard roof without jumping, then drop down a shaft and cross a lava pool by its one stepping stone.')
idea('1-3', 'plates', 'Floor plates hold a door open only while weighed: doors open as you step up to them, a ceiling hatch opens only while you stand on its plate, a plate over a trapdoor drops you a floor.')
idea('1-4', 'switches', 'Switches stay on: one opens a door, one fills a lava pool with stepping stones, one drops a block as a step up a two-row ledge.')
idea('1-5', 'dispensers', 'Cubes and dispensers: a switch issues a cube; set it down as a step up a two-row ledge, then set a second cube on a plate in a dip in the floor to hold a door open far away.')
idea('2-1', 'gun', 'The portal gun: shoot through a slit you cannot walk through, put the other portal behind you, and walk in.')
idea('2-2', 'gun', 'Momentum: walk into a deep shaft, open a portal in its floor as you fall, and fly out of a wall across the lava.')
idea('2-3', 'grilles', 'Grilles let shots through but not bodies, red walls take no portal: find the only two white spots, one a low roof you jump into.')
idea('2-4', 'dispensers', 'Finale: carry a cube through portals into a sealed room to hold its plate down, which opens the way on; jump back out, then fall into a floor portal and fly across a lava cave.')


def without_jump(gun, rows, buttons, doors, dispensers):
    """A roof right above the head of every place the player can stand, so that
    no jump is ever taken (a jump needs a free cell above the head)."""
    solid = set('#%+') | {cell for cell, _ in dispensers}
    free = lambda x, y: rows[y - 1][x - 1] not in solid
    grid = [list(row) for row in rows]
    for y in range(4, HEIGHT + 1):
        for x in range(1, WIDTH + 1):
            if not free(x, y) and free(x, y - 1) and free(x, y - 2) and grid[y - 4][x - 1] == ' ':
                grid[y - 4][x - 1] = '#'
    return gun, [''.join(row) for row in grid], buttons, doors, dispensers


def without_buttons(kind):
    """The level with its buttons of KIND taken away: what they moved stays as
    it is with its button off."""
    def take(gun, rows, buttons, doors, dispensers):
        gone = {cell for cell, k in buttons if k == kind}
        return gun, rows, [b for b in buttons if b[0] not in gone], doors, dispensers
    return take


def without_dispensers(gun, rows, buttons, doors, dispensers):
    return gun, rows, buttons, doors, []


def without_gun(gun, rows, buttons, doors, dispensers):
    return 0, rows, buttons, doors, dispensers


def without_grilles(gun, rows, buttons, doors, dispensers):
    """Every grille a portal-proof wall: shots no longer pass."""
    return gun, [row.replace('+', '%') for row in rows], buttons, doors, dispensers


WITHOUT = {'jump': without_jump, 'plates': without_buttons('plate'), 'switches': without_buttons('switch'),
           'dispensers': without_dispensers, 'gun': without_gun, 'grilles': without_grilles}


def cells(rows):
    """Position of every marked cell, and the tile code grid."""
    assert len(rows) == HEIGHT, len(rows)
    marks, tiles = {}, []
    for y, row in enumerate(rows, 1):
        assert len(row) == WIDTH, (y, len(row))
        line = []
        for x, ch in enumerate(row, 1):
            if ch not in TILE_CODES or ch == '@':
                assert ch not in marks, ch
                marks[ch] = (x, y)
            line.append(TILE_CODES.get(ch, 0))
        tiles.append(line)
    return marks, tiles


def level_files(gun, rows, buttons, doors, dispensers):
    marks, tiles = cells(rows)
    for cell, _ in dispensers:
        x, y = marks[cell]
        tiles[y - 1][x - 1] = 1
    head = f"{gun} 0 {WIDTH} {HEIGHT}\r\n"
    tile_lines = "".join("".join(f"{code} " for code in line) + "\r\n" for line in tiles)
    # A link to a button taken away (see WITHOUT) is 0: a button always off.
    number = collections.defaultdict(int, {cell: i for i, (cell, _) in enumerate(buttons, 1)})
    lines = ["%d %d" % marks['@'], str(len(buttons))]
    lines += ["%d %d %d" % (*marks[cell], 1 if kind == 'plate' else 0) for cell, kind in buttons]
    lines.append(str(len(doors)))
    lines += ["%d %d %d %d %d" % (number[b], *marks[c], *marks[o]) for c, o, b in doors]
    lines.append(str(len(dispensers)))
    lines += ["%d %d %d" % (*marks[cell], number[b]) for cell, b in dispensers]
    return head + tile_lines, "".join(line + "\r\n" for line in lines)


def write_level(folder, name, level_parts):
    for ext, text in zip(('.map', '.mst'), level_files(*level_parts)):
        with open(os.path.join(folder, name + ext), 'wb') as f:
            f.write(text.encode('ascii'))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    args = sys.argv[1:]
    taken_away = args[:1] == ['--without']
    folder = args[taken_away:][0] if args[taken_away:] else os.path.join(here, '..', 'levels')
    for name, *parts in LEVELS:
        element = IDEAS[name][0]
        write_level(folder, name, WITHOUT[element](*parts) if taken_away else parts)
    if not taken_away:
        with open(os.path.join(folder, 'ideas.txt'), 'wb') as f:
            f.write(IDEAS_HEADER.encode('ascii'))
            f.writelines(f'{name} | {IDEAS[name][0]} | {IDEAS[name][1]}\n'.encode('ascii') for name, *_ in LEVELS)


if __name__ == '__main__':
    main()
