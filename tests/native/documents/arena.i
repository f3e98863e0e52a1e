# Arena server: matches, maps and the rotation.
[server]
	name = "North Hall"   # shown in the lobby
	port = 27960
	max_players := 16
	motd = """Welcome to North Hall!
Be kind; no 'camping' near spawn."""
	!include arena_ranks.i
[]

[rotation]
	maps = 'harbor quarry
	        orchard'
	# seconds per map, one row per mode
	time_limits = '600 900;
	               300 450'
[]
[rotation]
	bonus_round = true
[]
server/max_players := 24
