// network subsystem
